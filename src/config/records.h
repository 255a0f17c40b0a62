#pragma once
// All records the program keeps across runs: the server list, then the drift
// statistics. The caller wraps a save in one settings-store batch, so that the
// file holds both or neither.

namespace quorvex {

class IniDocument;
class ServerList;
class DriftStatistics;

void loadRecords(const IniDocument& settings, ServerList& servers, DriftStatistics& statistics);
void saveRecords(IniDocument& settings, const ServerList& servers,
                 const DriftStatistics& statistics);
// The save of a dry run, whose corrections were only simulated: the server
// list as it stands (edits are kept) with the attempt and success counters the
// file already holds, and the drift statistics as they are stored.
void saveRecordsOfDryRun(IniDocument& settings, const ServerList& servers);

} // namespace quorvex
