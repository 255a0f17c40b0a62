#include "config/records_store.h"

#include "config/trusted_path.h"

#include <cerrno>
#include <sys/stat.h>

namespace quorvex {

RecordsStore::RecordsStore(SettingsStore& store, ServerList& servers, DriftStatistics& statistics)
    : m_store(store), m_servers(servers), m_statistics(statistics) {}

RecordsStore::FileStamp RecordsStore::currentStamp() const {
    FileStamp stamp;
    if (m_store.path().empty()) {
        return stamp;
    }
    const TrustedPath path = TrustedPath::resolve(m_store.path());
    struct stat info {};
    if (path.statFile(info)) {
        stamp.device = info.st_dev;
        stamp.inode = info.st_ino;
        stamp.size = info.st_size;
        stamp.modifiedNs = std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec;
    }
    return stamp;
}

void RecordsStore::load(const IniDocument& settings) {
    std::lock_guard lock(m_mutex);
    m_servers.load(settings);
    m_statistics.load(settings);
    m_baseline = makeServerBaseline(m_servers.snapshot());
    m_loaded = true;
}

void RecordsStore::takeUp(const IniDocument& settings, bool withCounts) {
    ServerList stored;
    stored.load(settings);
    std::vector<ServerRecord> storedRecords = stored.snapshot();
    {
        // Held from the snapshot to the assignment, so that no count a query
        // adds meanwhile is lost.
        std::lock_guard listLock(m_servers.lock());
        std::vector<ServerRecord> live = m_servers.snapshot();
        if (!withCounts) {
            // As if nothing had been counted since the baseline: the merge
            // then keeps what the file holds.
            for (ServerRecord& record : live) {
                const auto base = m_baseline.find(serverNameKey(record.ServerName));
                const ServerRecord none;
                const ServerRecord& from = base == m_baseline.end() ? none : base->second;
                record.NumberOfAttempts = from.NumberOfAttempts;
                record.NumberOfSuccess = from.NumberOfSuccess;
                record.LastSuccessful = from.LastSuccessful;
                takeAddressCache(record, from);
            }
        }
        m_servers.assign(mergeServerLists(storedRecords, live, m_baseline));
    }
    m_baseline = makeServerBaseline(storedRecords);
    m_statistics.rebase(DriftStatistics::loadFigures(settings));
}

void RecordsStore::refresh() {
    const FileStamp stamp = currentStamp();
    std::string content;
    const int error = m_store.path().empty() ? ENOENT : readTrustedFile(m_store.path(), content);
    if (error != 0 && error != ENOENT && m_loaded) {
        // A file that cannot be read now is no list without servers: keep
        // what this copy has until it can be read again.
        return;
    }
    const IniDocument settings = IniDocument::parse(content);
    std::lock_guard lock(m_mutex);
    if (!m_loaded) {
        m_servers.load(settings);
        m_statistics.load(settings);
        m_baseline = makeServerBaseline(m_servers.snapshot());
        m_loaded = true;
    } else {
        takeUp(settings);
    }
    m_seen = stamp;
}

bool RecordsStore::refreshIfChanged() {
    {
        std::lock_guard lock(m_mutex);
        if (m_loaded && currentStamp() == m_seen) {
            return false;
        }
    }
    refresh();
    return true;
}

std::optional<std::string> RecordsStore::save(bool includeServerList, bool withCounts) {
    std::lock_guard lock(m_mutex);
    DriftDelta taken;
    bool merged = false;
    ServerBaseline savedBaseline;
    const auto error = m_store.write([&](IniDocument& settings) {
        const DriftFigures stored = DriftStatistics::loadFigures(settings);
        if (includeServerList) {
            // The file's state is taken up first (its list becomes the
            // baseline), so a failed write keeps this copy's changes as
            // changes against it. The list stays locked until its baseline
            // is taken, so that no count a query adds is lost in between.
            std::lock_guard listLock(m_servers.lock());
            takeUp(settings, withCounts);
            m_servers.save(settings);
            savedBaseline = makeServerBaseline(m_servers.snapshot());
        }
        if (!withCounts) {
            // Written back as stored, so the file has its section either way.
            DriftStatistics::saveFigures(settings, stored);
            return;
        }
        taken = m_statistics.takeUnsaved();
        DriftFigures figures = taken.appliedTo(stored);
        figures.UpdateSpan = m_statistics.figures().UpdateSpan;
        DriftStatistics::saveFigures(settings, figures);
        // Counts added after the take stay unsaved and come on top.
        m_statistics.rebase(figures);
        merged = true;
    });
    if (error) {
        if (merged) {
            m_statistics.giveBackUnsaved(taken);
        }
        return error;
    }
    if (includeServerList) {
        m_baseline = std::move(savedBaseline);
    }
    m_loaded = true;
    m_seen = currentStamp();
    return std::nullopt;
}

std::optional<std::string> RecordsStore::clearStatistics(std::int32_t now) {
    m_statistics.clear(now);
    return save(false);
}

} // namespace quorvex
