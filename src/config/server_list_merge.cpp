#include "config/server_list_merge.h"

#include "config/server_list.h"

#include <algorithm>

namespace quorvex {

namespace {

// What the user sets, as opposed to what the queries keep (status, counters,
// cached address).
bool sameSettings(const ServerRecord& a, const ServerRecord& b) {
    return a.ServerName == b.ServerName && a.ServerAddress == b.ServerAddress &&
           a.Priority == b.Priority && a.RetryCount == b.RetryCount && a.Timeout == b.Timeout &&
           a.IgnoreQuality == b.IgnoreQuality && a.NTS == b.NTS && a.NtsKePort == b.NtsKePort &&
           a.NtsCaFile == b.NtsCaFile;
}

void takeSettings(ServerRecord& into, const ServerRecord& from) {
    into.ServerName = from.ServerName;
    into.ServerAddress = from.ServerAddress;
    into.Priority = from.Priority;
    into.RetryCount = from.RetryCount;
    into.Timeout = from.Timeout;
    into.IgnoreQuality = from.IgnoreQuality;
    into.NTS = from.NTS;
    into.NtsKePort = from.NtsKePort;
    into.NtsCaFile = from.NtsCaFile;
}

// The stored record with this copy's changes since base (none: base is null,
// the copy added the server) laid over it.
ServerRecord combine(const ServerRecord& stored, const ServerRecord& live,
                     const ServerRecord* base) {
    ServerRecord out = stored;
    if (base == nullptr || !sameSettings(live, *base)) {
        takeSettings(out, live);
    }
    const std::uint32_t baseAttempts = base ? base->NumberOfAttempts : 0;
    const std::uint32_t baseSuccess = base ? base->NumberOfSuccess : 0;
    // Unsigned arithmetic: counters that wrapped still give the right difference.
    out.NumberOfAttempts = stored.NumberOfAttempts + (live.NumberOfAttempts - baseAttempts);
    out.NumberOfSuccess = stored.NumberOfSuccess + (live.NumberOfSuccess - baseSuccess);
    // The newest outcome is the one this copy saw, if it asked the server since.
    if (base == nullptr || live.NumberOfAttempts != base->NumberOfAttempts ||
        live.LastSuccessful != base->LastSuccessful) {
        out.LastSuccessful = live.LastSuccessful;
    }
    // The cached addresses go together: the order of the two families is
    // part of what the last query learnt.
    if (base == nullptr || !sameAddressCache(live, *base)) {
        takeAddressCache(out, live);
    }
    return out;
}

// As ServerList::insertServer: before the first record of lower or equal priority.
void insertInOrder(std::vector<ServerRecord>& list, const ServerRecord& record) {
    const auto at = std::find_if(list.begin(), list.end(), [&](const ServerRecord& r) {
        return r.Priority <= record.Priority;
    });
    list.insert(at, record);
}

} // namespace

ServerBaseline makeServerBaseline(const std::vector<ServerRecord>& records) {
    ServerBaseline baseline;
    baseline.reserve(records.size());
    for (const ServerRecord& record : records) {
        baseline.try_emplace(serverNameKey(record.ServerName), record);
    }
    return baseline;
}

std::vector<ServerRecord> mergeServerLists(const std::vector<ServerRecord>& stored,
                                           const std::vector<ServerRecord>& live,
                                           const ServerBaseline& baseline) {
    std::unordered_map<std::string, std::size_t> liveByKey;
    liveByKey.reserve(live.size());
    for (std::size_t i = 0; i < live.size(); ++i) {
        liveByKey.try_emplace(serverNameKey(live[i].ServerName), i);
    }
    std::vector<bool> liveUsed(live.size(), false);

    std::vector<ServerRecord> merged;
    merged.reserve(stored.size() + live.size());
    std::vector<ServerRecord> moved; // placed anew, in live order
    for (const ServerRecord& record : stored) {
        const std::string key = serverNameKey(record.ServerName);
        const auto base = baseline.find(key);
        const auto mine = liveByKey.find(key);
        const ServerRecord* basePtr = base == baseline.end() ? nullptr : &base->second;
        if (mine == liveByKey.end()) {
            if (basePtr == nullptr) {
                merged.push_back(record); // another copy added it
            }
            continue; // otherwise this copy removed it
        }
        liveUsed[mine->second] = true;
        const ServerRecord combined = combine(record, live[mine->second], basePtr);
        if (combined.Priority != record.Priority) {
            moved.push_back(combined);
        } else {
            merged.push_back(combined);
        }
    }
    for (std::size_t i = 0; i < live.size(); ++i) {
        if (liveUsed[i]) {
            continue;
        }
        // In the baseline but no longer stored: another copy removed it, and
        // it stays removed. Otherwise this copy added it.
        if (!baseline.contains(serverNameKey(live[i].ServerName))) {
            moved.push_back(live[i]);
        }
    }
    // Backwards, so that of equal priorities the first in this copy's list stands first.
    std::stable_sort(moved.begin(), moved.end(), [&](const ServerRecord& a, const ServerRecord& b) {
        return liveByKey[serverNameKey(a.ServerName)] < liveByKey[serverNameKey(b.ServerName)];
    });
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
        insertInOrder(merged, *it);
    }
    return merged;
}

} // namespace quorvex
