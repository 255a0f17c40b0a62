#pragma once
// The server list and the drift statistics as this running copy shares them
// with other copies through the settings file. Every save applies this copy's
// own changes to what the file holds at that moment, under the folder lock:
// its edits, additions and removals of servers, and what it counted since it
// last saw the file. Others' changes are taken up, not overwritten.

#include "config/drift_statistics.h"
#include "config/server_list.h"
#include "config/server_list_merge.h"
#include "config/settings_store.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>

namespace quorvex {

class RecordsStore {
public:
    RecordsStore(SettingsStore& store, ServerList& servers, DriftStatistics& statistics);
    RecordsStore(const RecordsStore&) = delete;
    RecordsStore& operator=(const RecordsStore&) = delete;

    // Replaces the list and the statistics with the stored ones.
    void load(const IniDocument& settings);
    // Takes up what other copies saved since this copy last read or wrote the
    // file, keeping its own unsaved edits and counts. The first call loads.
    void refresh();
    // refresh, only when the file changed since (a stat, cheap enough for every tick).
    bool refreshIfChanged();

    // Saves the drift statistics and, when asked, the server list. Returns the
    // reason when nothing could be saved; what was counted is then kept for
    // the next save. Without counts (a dry run, whose corrections were only
    // simulated) the edits of the list are saved but no counter or statistic
    // changes: the file keeps the figures it holds.
    std::optional<std::string> save(bool includeServerList = true, bool withCounts = true);
    // "Clear All Statistics": clears the statistics here and in the file now.
    std::optional<std::string> clearStatistics(std::int32_t now);

private:
    struct FileStamp {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = -1;
        std::int64_t modifiedNs = -1;
        bool operator==(const FileStamp&) const = default;
    };
    FileStamp currentStamp() const;
    // Merges the file's state into the live records; the baseline becomes the file's.
    // withCounts false: this copy's counters and outcomes are left out.
    void takeUp(const IniDocument& settings, bool withCounts = true);

    SettingsStore& m_store;
    ServerList& m_servers;
    DriftStatistics& m_statistics;
    // One merge at a time: a save and a refresh must not both move the baseline.
    std::mutex m_mutex;
    ServerBaseline m_baseline;
    bool m_loaded = false;
    FileStamp m_seen;
};

} // namespace quorvex
