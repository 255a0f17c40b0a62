#include "config/server_list.h"

#include "config/ini_document.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_map>

namespace quorvex {

namespace {

constexpr const char* IndexSection = "Index";
// Storage grows in blocks of this many records.
constexpr std::size_t StorageBlock = 10;

// The cached address as stored: its four bytes in network order (as they lie
// in memory) read as a little-endian signed integer, whatever the host's order.
std::int32_t storedAddress(std::uint32_t address) {
    unsigned char bytes[4];
    std::memcpy(bytes, &address, sizeof bytes);
    const std::uint32_t value = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                                std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24;
    return static_cast<std::int32_t>(value);
}

std::uint32_t loadedAddress(std::int32_t stored) {
    const auto value = static_cast<std::uint32_t>(stored);
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
        static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    std::uint32_t address = 0;
    std::memcpy(&address, bytes, sizeof address);
    return address;
}

ServerRecord readServerSection(const IniDocument& settings, int index) {
    const std::string section = serverSectionName(index);
    ServerRecord record; // LastSuccessful 3, zero counters
    record.ServerAddress = cutRecordText(settings.readString(section, "ServerAddress", ""));
    record.ServerName = cutRecordText(settings.readString(section, "ServerName", ""));
    record.IPAddress = loadedAddress(settings.readInt(section, "IPAddress", 0));
    record.Priority = settings.readInt(section, "Priority", 5);
    record.RetryCount = settings.readInt(section, "RetryCount", 1);
    record.Timeout = settings.readInt(section, "Timeout", 10);
    record.IgnoreQuality = settings.readInt(section, "IgnoreQuality", 0);
    record.NumberOfSuccess =
        static_cast<std::uint32_t>(settings.readInt(section, "NumberOfSuccess", 0));
    record.NumberOfAttempts =
        static_cast<std::uint32_t>(settings.readInt(section, "NumberOfAttempts", 0));
    record.LastSuccessful = settings.readInt(section, "LastSuccessful", 3);
    record.IPv6Address = cutRecordText(settings.readString(section, "IPv6Address", ""));
    record.IPv6First = settings.readInt(section, "IPv6First", 0) != 0 ? 1 : 0;
    record.NTS = settings.readInt(section, "NTS", 0) != 0 ? 1 : 0;
    // A port out of range would connect nowhere: the standard one instead.
    const std::int32_t kePort = settings.readInt(section, "NtsKePort", 4460);
    record.NtsKePort = kePort >= 1 && kePort <= 65535 ? kePort : 4460;
    record.NtsCaFile = settings.readString(section, "NtsCaFile", "");
    return record;
}

char foldCase(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Indices below `count` whose server section may be present, ascending. The
// text is scanned generously (any "server" followed by digits on any line
// counts), so a candidate may turn out absent; reading it then gives the same
// default record a missing section gives. What matters is that no present
// section is missed.
std::vector<int> candidateServerIndices(const IniDocument& settings, std::int32_t count) {
    std::vector<int> indices;
    const std::string text = settings.text();
    constexpr std::string_view prefix = "SERVER";
    for (std::size_t pos = 0; pos + prefix.size() < text.size(); ++pos) {
        bool match = true;
        for (std::size_t k = 0; k < prefix.size(); ++k) {
            if (foldCase(text[pos + k]) != prefix[k]) {
                match = false;
                break;
            }
        }
        if (!match) {
            continue;
        }
        const std::size_t digitsBegin = pos + prefix.size();
        std::size_t digitsEnd = digitsBegin;
        while (digitsEnd < text.size() && text[digitsEnd] >= '0' && text[digitsEnd] <= '9') {
            ++digitsEnd;
        }
        const std::size_t digits = digitsEnd - digitsBegin;
        if (digits < 3 || digits > 10) {
            continue; // not a name the section format produces for 0..2147483647
        }
        std::int64_t index = 0;
        for (std::size_t k = digitsBegin; k < digitsEnd; ++k) {
            index = index * 10 + (text[k] - '0');
        }
        if (index >= count) {
            continue;
        }
        // Only the exact name the format gives for this index is that section
        // ("SERVER0005" is not SERVER005).
        const std::string canonical = serverSectionName(static_cast<int>(index));
        if (canonical.size() - prefix.size() == digits) {
            indices.push_back(static_cast<int>(index));
        }
        pos = digitsEnd - 1;
    }
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    return indices;
}

// The key under which sameServerName finds a name equal: its first 64
// characters with ASCII letters folded. Stored names are cut to 63 characters,
// so the folded name itself serves.
std::string nameKey(const std::string& name) {
    std::string key = name;
    std::transform(key.begin(), key.end(), key.begin(), foldCase);
    return key;
}

// A record holds at most 63 characters of its name, so a longer name is looked
// up as the record would hold it: inserting a long name twice then replaces the
// first record, and the long name finds it again.
template <typename Records> auto findName(Records& records, std::string_view name) {
    const std::string held = cutRecordText(name);
    return std::find_if(records.begin(), records.end(), [&](const ServerRecord& record) {
        return sameServerName(record.ServerName, held);
    });
}

} // namespace

std::string serverSectionName(int index) {
    char name[32];
    std::snprintf(name, sizeof name, "SERVER%03d", index);
    return name;
}

std::optional<ServerRecord> ServerList::lookupServer(std::string_view name) const {
    std::lock_guard lock(m_mutex);
    const auto it = findName(m_records, name);
    if (it == m_records.end()) {
        return std::nullopt;
    }
    return *it;
}

bool ServerList::removeServer(std::string_view name) {
    std::lock_guard lock(m_mutex);
    const auto it = findName(m_records, name);
    if (it == m_records.end()) {
        return false;
    }
    m_records.erase(it);
    if (m_records.empty()) {
        std::vector<ServerRecord>().swap(m_records); // release the storage
    }
    return true;
}

bool ServerList::insertServer(const ServerRecord& record) {
    std::lock_guard lock(m_mutex);
    removeServer(record.ServerName);
    try {
        ServerRecord copy = record;
        copy.ServerName = cutRecordText(copy.ServerName);
        copy.ServerAddress = cutRecordText(copy.ServerAddress);
        if (m_records.size() == m_records.capacity()) {
            m_records.reserve(m_records.size() + StorageBlock);
        }
        // Before the first record of lower or equal priority: among equal
        // priorities the newest stands first.
        const auto it =
            std::find_if(m_records.begin(), m_records.end(),
                         [&](const ServerRecord& r) { return r.Priority <= copy.Priority; });
        m_records.insert(it, std::move(copy));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

ServerList::Position ServerList::firstPosition() const {
    std::lock_guard lock(m_mutex);
    return m_records.empty() ? Position{} : Position{0};
}

ServerRecord ServerList::nextServer(Position& pos) const {
    std::lock_guard lock(m_mutex);
    if (!pos || *pos >= m_records.size()) {
        pos.reset();
        return ServerRecord{};
    }
    ServerRecord record = m_records[*pos];
    const std::size_t next = *pos + 1;
    pos = next < m_records.size() ? Position{next} : Position{};
    return record;
}

void ServerList::copyServers(const ServerList& source) {
    std::lock_guard lock(m_mutex);
    if (&source == this) {
        // Doubling a list onto itself: copy first, then append.
        const std::vector<ServerRecord> copy = m_records;
        m_records.insert(m_records.end(), copy.begin(), copy.end());
        return;
    }
    std::lock_guard sourceLock(source.m_mutex);
    m_records.insert(m_records.end(), source.m_records.begin(), source.m_records.end());
}

std::vector<ServerRecord> ServerList::snapshot() const {
    std::lock_guard lock(m_mutex);
    return m_records;
}

std::size_t ServerList::size() const {
    std::lock_guard lock(m_mutex);
    return m_records.size();
}

void ServerList::assign(std::vector<ServerRecord> records) {
    std::lock_guard lock(m_mutex);
    m_records = std::move(records);
}

std::string serverNameKey(std::string_view name) {
    return nameKey(cutRecordText(name));
}

void ServerList::clearServers() {
    std::lock_guard lock(m_mutex);
    std::vector<ServerRecord>().swap(m_records);
}

ServerRecord* ServerList::findServerLive(std::string_view name) {
    std::lock_guard lock(m_mutex);
    const auto it = findName(m_records, name);
    return it == m_records.end() ? nullptr : &*it;
}

void ServerList::load(const IniDocument& settings) {
    // The stored list is read as if each section SERVER(n-1) down to SERVER000
    // were inserted in turn. Inserting keeps the list ordered by descending
    // priority with the newest first among equal priorities, and replaces a
    // record of the same name. So the outcome is known without replaying it:
    // of each name the record of the lowest index remains, and the remaining
    // records stand by descending priority, then ascending index.
    //
    // A missing section reads as a default record (priority 5, empty name).
    // All of those share the empty name, so only the one of the lowest index
    // can remain. That keeps the work proportional to the sections actually
    // present even when the stored count is absurdly large.
    const std::int32_t count = settings.readInt(IndexSection, "NServers", 0);
    struct Loaded {
        int index;
        ServerRecord record;
    };
    std::vector<Loaded> loaded;
    if (count > 0) {
        const std::vector<int> present = candidateServerIndices(settings, count);
        loaded.reserve(present.size() + 1);
        int firstMissing = -1;
        for (std::size_t k = 0; k < present.size(); ++k) {
            if (firstMissing < 0 && present[k] != static_cast<int>(k)) {
                firstMissing = static_cast<int>(k);
            }
            loaded.push_back({present[k], readServerSection(settings, present[k])});
        }
        if (firstMissing < 0 && present.size() < static_cast<std::size_t>(count)) {
            firstMissing = static_cast<int>(present.size());
        }
        if (firstMissing >= 0) {
            loaded.push_back({firstMissing, ServerRecord{}});
        }
    }

    std::unordered_map<std::string, std::size_t> lowestByName; // key -> position in loaded
    for (std::size_t k = 0; k < loaded.size(); ++k) {
        const auto [it, inserted] =
            lowestByName.try_emplace(nameKey(loaded[k].record.ServerName), k);
        if (!inserted && loaded[k].index < loaded[it->second].index) {
            it->second = k;
        }
    }
    std::vector<const Loaded*> kept;
    kept.reserve(lowestByName.size());
    for (const auto& entry : lowestByName) {
        kept.push_back(&loaded[entry.second]);
    }
    std::sort(kept.begin(), kept.end(), [](const Loaded* a, const Loaded* b) {
        if (a->record.Priority != b->record.Priority) {
            return a->record.Priority > b->record.Priority;
        }
        return a->index < b->index;
    });

    std::vector<ServerRecord> records;
    records.reserve((kept.size() + StorageBlock - 1) / StorageBlock * StorageBlock);
    for (const Loaded* entry : kept) {
        records.push_back(entry->record);
    }
    std::lock_guard lock(m_mutex);
    m_records = std::move(records);
}

void ServerList::save(IniDocument& settings) const {
    const std::vector<ServerRecord> records = snapshot();
    for (std::size_t k = 0; k < records.size(); ++k) {
        const ServerRecord& record = records[k];
        const std::string section = serverSectionName(static_cast<int>(k));
        settings.writeString(section, "ServerAddress", record.ServerAddress);
        settings.writeString(section, "ServerName", record.ServerName);
        settings.writeInt(section, "IPAddress", storedAddress(record.IPAddress));
        settings.writeInt(section, "Priority", record.Priority);
        settings.writeInt(section, "RetryCount", record.RetryCount);
        settings.writeInt(section, "Timeout", record.Timeout);
        settings.writeInt(section, "IgnoreQuality", record.IgnoreQuality);
        settings.writeInt(section, "NumberOfSuccess",
                          static_cast<std::int32_t>(record.NumberOfSuccess));
        settings.writeInt(section, "NumberOfAttempts",
                          static_cast<std::int32_t>(record.NumberOfAttempts));
        settings.writeInt(section, "LastSuccessful", record.LastSuccessful);
        // Written always, so that a section reused by another server keeps
        // nothing of the one before.
        settings.writeString(section, "IPv6Address", record.IPv6Address);
        settings.writeInt(section, "IPv6First", record.IPv6First);
        settings.writeInt(section, "NTS", record.NTS);
        settings.writeInt(section, "NtsKePort", record.NtsKePort);
        settings.writeString(section, "NtsCaFile", record.NtsCaFile);
    }
    settings.writeInt(IndexSection, "NServers", static_cast<std::int32_t>(records.size()));
}

} // namespace quorvex
