#pragma once
// How one running copy's server list meets what another copy saved meanwhile.
// Per server, the latest save of its settings wins; a server that one copy
// removed is not brought back by another copy's later save; the counters add
// what each copy counted since it last saw the file.

#include "config/server_record.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace quorvex {

// The records of a list as this copy last saw them in the file, by serverNameKey.
using ServerBaseline = std::unordered_map<std::string, ServerRecord>;

ServerBaseline makeServerBaseline(const std::vector<ServerRecord>& records);

// stored: the file's list now, in list order; live: this copy's list;
// baseline: the file's list when this copy last read or wrote it. Returns the
// list in list order (descending priority; a record whose priority this copy
// changed, or that it added, stands first among equals).
std::vector<ServerRecord> mergeServerLists(const std::vector<ServerRecord>& stored,
                                           const std::vector<ServerRecord>& live,
                                           const ServerBaseline& baseline);

} // namespace quorvex
