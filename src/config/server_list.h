#pragma once
// The priority-ordered list of time servers, keyed by name (ignoring letter
// case), with one re-entrant lock per list. Records are copied in and out;
// findServerLive hands out a reference only while the caller holds lock().

#include "config/server_record.h"

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

class IniDocument;

class ServerList {
public:
    // Index of the next record, empty at the end. Inserting or removing a record
    // before it shifts what it points at, so a walk of a list that others may
    // change holds lock() throughout, or walks a snapshot.
    using Position = std::optional<std::size_t>;

    ServerList() = default;
    ServerList(const ServerList&) = delete;
    ServerList& operator=(const ServerList&) = delete;

    std::optional<ServerRecord> lookupServer(std::string_view name) const;
    bool removeServer(std::string_view name);
    // Replaces a record of the same name; inserts before the first record of
    // lower or equal priority.
    bool insertServer(const ServerRecord& record);
    Position firstPosition() const;
    // Copies the record at pos and advances pos (empty after the last). A
    // position left behind by removals reads as the end: a default record, pos empty.
    ServerRecord nextServer(Position& pos) const;
    // Appends copies of the source's records; locks this list, then the source.
    void copyServers(const ServerList& source);
    std::vector<ServerRecord> snapshot() const;
    std::size_t size() const;
    void clearServers();
    // Replaces every record; records must already stand in list order.
    void assign(std::vector<ServerRecord> records);

    // The caller must hold lock() from the call until it is done with the reference.
    ServerRecord* findServerLive(std::string_view name);
    std::recursive_mutex& lock() const { return m_mutex; }

    // The "Index" and "SERVER%03d" sections of the settings file. Loading
    // replaces the whole list; its time depends on the sections present, not on
    // the stored count.
    void load(const IniDocument& settings);
    void save(IniDocument& settings) const;

private:
    mutable std::recursive_mutex m_mutex;
    std::vector<ServerRecord> m_records;
};

// "SERVER%03d"
std::string serverSectionName(int index);

// The key under which two record names are the same server: the name as a
// record holds it, ASCII letters folded.
std::string serverNameKey(std::string_view name);

} // namespace quorvex
