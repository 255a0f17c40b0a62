/*
 * Loads and saves the server list and then the drift statistics. The dry-run save rebuilds the
 * list from the live records but takes each server's counters from the file.
 */
#include "config/records.h"

#include "config/drift_statistics.h"
#include "config/server_list.h"

namespace quorvex {

void loadRecords(const IniDocument& settings, ServerList& servers, DriftStatistics& statistics) {
    servers.load(settings);
    statistics.load(settings);
}

void saveRecords(IniDocument& settings, const ServerList& servers,
                 const DriftStatistics& statistics) {
    servers.save(settings);
    statistics.save(settings);
}

void saveRecordsOfDryRun(IniDocument& settings, const ServerList& servers) {
    // The file's current list, used only to look up each server's stored counters.
    ServerList stored;
    stored.load(settings);
    const std::vector<ServerRecord> records = servers.snapshot();
    ServerList kept;
    // Backwards: an insert goes before records of equal priority.
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
        ServerRecord copy = *record;
        const std::optional<ServerRecord> before = stored.lookupServer(copy.ServerName);
        // A server the file doesn't hold yet gets zero counters, so simulated queries add no
        // counts.
        copy.NumberOfAttempts = before ? before->NumberOfAttempts : 0;
        copy.NumberOfSuccess = before ? before->NumberOfSuccess : 0;
        kept.insertServer(copy);
    }
    kept.save(settings);
    // Written back as stored, so the file has its section either way.
    DriftStatistics statistics;
    statistics.load(settings);
    statistics.save(settings);
}

} // namespace quorvex
