#include "cli/server_edit_command.h"

#include "cli/headless_app.h"
#include "config/server_list.h"
#include "config/settings_store.h"

#include <cstdio>
#include <optional>
#include <string>
#include <system_error>

namespace quorvex::cli {

namespace {

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Loads the stored list; prints why and gives the exit code when it cannot.
std::optional<int> loadList(const std::filesystem::path& path, ServerList& servers) {
    const SettingsRead read = readSettingsFile(path);
    if (!read.document) {
        std::fprintf(stderr, "quorvex-sync: cannot read the settings file %s: %s\n", path.c_str(),
                     read.error.c_str());
        return 2;
    }
    servers.load(*read.document);
    return std::nullopt;
}

// Writes only the list's own sections; everything else of the file stays.
int saveList(const std::filesystem::path& path, const ServerList& servers) {
    std::error_code ignored;
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), ignored);
    }
    SettingsStore store(path);
    if (const auto error = store.write([&](IniDocument& document) { servers.save(document); })) {
        std::fprintf(stderr, "quorvex-sync: Could not save settings: %s\n", error->c_str());
        return 1;
    }
    return 0;
}

} // namespace

int runAdd(const CommandLine& line) {
    const std::filesystem::path path = settingsPath(line);
    ServerList servers;
    if (const auto failed = loadList(path, servers)) {
        return *failed;
    }
    const AddOptions& add = line.add;
    const std::string key = trimmed(add.name);

    ServerRecord record;
    const std::optional<ServerRecord> existing = servers.lookupServer(key);
    if (existing) {
        // Its history stays: counters, last outcome, and the cached address
        // unless the address itself changed.
        record = *existing;
        if (record.ServerAddress != cutRecordText(add.address)) {
            record.IPAddress = 0;
            record.IPv6Address.clear();
            record.IPv6First = 0;
        }
    }
    record.ServerName = cutRecordText(key);
    record.ServerAddress = cutRecordText(add.address);
    record.Priority = add.priority.value_or(record.Priority);
    record.Timeout = add.timeout.value_or(record.Timeout);
    record.RetryCount = add.retries.value_or(record.RetryCount);
    if (add.ignoreUnlock) {
        record.IgnoreQuality = *add.ignoreUnlock ? 1 : 0;
    }
    // Re-inserting puts a changed priority in its place in the order.
    servers.insertServer(record);

    if (const int result = saveList(path, servers); result != 0) {
        return result;
    }
    std::printf("%s %s (%s, priority %d).\n", existing ? "Changed" : "Added",
                record.ServerName.c_str(), record.ServerAddress.c_str(), record.Priority);
    return 0;
}

int runRemove(const CommandLine& line) {
    const std::filesystem::path path = settingsPath(line);
    ServerList servers;
    if (const auto failed = loadList(path, servers)) {
        return *failed;
    }
    const std::string key = trimmed(line.removeName);
    if (!servers.removeServer(key)) {
        std::fprintf(stderr, "quorvex-sync: Could not find entry %s\n", key.c_str());
        return 1;
    }
    if (const int result = saveList(path, servers); result != 0) {
        return result;
    }
    std::printf("Removed %s.\n", key.c_str());
    return 0;
}

} // namespace quorvex::cli
