#include "cli/server_edit_command.h"

#include "cli/headless_app.h"
#include "config/printable_text.h"
#include "config/server_list.h"
#include "config/settings_store.h"
#include "config/trusted_path.h"
#include "engine/server_edit.h"

#include <cerrno>
#include <cstdio>
#include <functional>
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

// Applies one edit of the list to what the file holds at the moment of the
// save, under the folder lock, so that an edit made meanwhile by another copy
// (another --add, a running service's save) is never lost. edit returns false
// when there is nothing to save. Prints why and gives the exit code on failure.
int editList(const std::filesystem::path& path,
             const std::function<bool(ServerList& servers)>& edit) {
    // Refuses what the store would refuse anyway, with the exit status of an
    // unreadable file; the store parses the file itself under the lock.
    std::string ignored;
    std::string reason;
    if (const int error = readTrustedFile(path, ignored, &reason); error != 0 && error != ENOENT) {
        std::fprintf(stderr, "quorvex-sync: cannot read the settings file %s: %s\n",
                     printableText(path.string()).c_str(), printableText(reason).c_str());
        return 2;
    }
    SettingsStore store(path);
    store.setWaitNotice([](const std::string& text) {
        std::fprintf(stderr, "quorvex-sync: %s...\n", printableText(text).c_str());
    });
    bool edited = false;
    const auto error = store.update([&](IniDocument& document) {
        ServerList servers;
        servers.load(document);
        edited = edit(servers);
        if (edited) {
            servers.save(document);
        }
        return edited;
    });
    if (error) {
        std::fprintf(stderr, "quorvex-sync: Could not save settings: %s\n",
                     printableText(*error).c_str());
        return 1;
    }
    return edited ? 0 : 1;
}

} // namespace

int runAdd(const CommandLine& line, const ProcessEnvironment& environment) {
    const std::filesystem::path path = settingsPath(line, environment);
    const AddOptions& add = line.add;
    ServerEdit edit;
    edit.name = add.name;
    edit.address = add.address;
    edit.priority = add.priority;
    edit.timeout = add.timeout;
    edit.retryCount = add.retries;
    edit.ignoreQuality = add.ignoreUnlock;
    edit.nts = add.nts;
    edit.ntsKePort = add.ntsPort;
    edit.ntsCaFile = add.ntsCaFile;
    ServerEditResult applied;
    const int result = editList(path, [&](ServerList& servers) {
        applied = applyServerEdit(servers, edit);
        return applied.stored;
    });
    if (result != 0) {
        return result;
    }
    std::printf("%s %s (%s, priority %d).\n", applied.existed ? "Changed" : "Added",
                printableText(applied.record.ServerName).c_str(),
                printableText(applied.record.ServerAddress).c_str(), applied.record.Priority);
    return 0;
}

int runRemove(const CommandLine& line, const ProcessEnvironment& environment) {
    const std::filesystem::path path = settingsPath(line, environment);
    const std::string key = trimmed(line.removeName);
    std::optional<bool> found; // empty: the list could not even be read
    const int result = editList(path, [&](ServerList& servers) {
        found = servers.removeServer(key);
        return *found;
    });
    if (result != 0) {
        if (found == false) {
            std::fprintf(stderr, "quorvex-sync: Could not find entry %s\n",
                         printableText(key).c_str());
        }
        return result;
    }
    std::printf("Removed %s.\n", printableText(key).c_str());
    return 0;
}

} // namespace quorvex::cli
