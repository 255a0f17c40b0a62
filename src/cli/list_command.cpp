/*
 * Prints the servers stored in the settings file named by the command line and environment. The
 * file is read once, and its ServerList is loaded and snapshotted. With --json each record becomes
 * one object in a single array; otherwise the records form a text table whose name column widens
 * to fit. An unreadable settings file ends the command with 2 before anything goes to standard
 * output.
 */
#include "cli/list_command.h"

#include "cli/headless_app.h"
#include "cli/json_text.h"
#include "config/printable_text.h"
#include "config/server_list.h"
#include "config/server_status_words.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace quorvex::cli {

int runList(const CommandLine& line, const ProcessEnvironment& environment) {
    const std::filesystem::path path = settingsPath(line, environment);
    const SettingsRead read = readSettingsFile(path);
    if (!read.document) {
        std::fprintf(stderr, "quorvex-sync: cannot read the settings file %s: %s\n",
                     printableText(path.string()).c_str(), printableText(read.error).c_str());
        return 2;
    }
    ServerList servers;
    servers.load(*read.document);
    const std::vector<ServerRecord> records = servers.snapshot();
    if (line.json) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const ServerRecord& record : records) {
            const ServerStatusWords words = serverStatusWords(record);
            list.push_back({{"name", record.ServerName},
                            {"address", record.ServerAddress},
                            {"priority", record.Priority},
                            {"recent_status", words.recentStatus},
                            {"recent_quality", words.recentQuality},
                            {"success", words.success}});
        }
        std::printf("%s\n", jsonText(list).c_str());
        return 0;
    }
    // Reached only without --json; there an empty list prints as [].
    if (records.empty()) {
        std::printf("No servers are configured in %s.\n", path.c_str());
        return 0;
    }

    struct Row {
        std::string name;
        ServerStatusWords words;
    };
    std::vector<Row> rows;
    // The name column starts at the heading's width, 7: with names of 3 and 12 characters it
    // becomes 12.
    std::size_t nameWidth = std::string("Servers").size();
    for (const ServerRecord& record : records) {
        rows.push_back(Row{printableText(record.ServerName), serverStatusWords(record)});
        nameWidth = std::max(nameWidth, record.ServerName.size());
    }
    // printf's * width takes an int.
    const int width = static_cast<int>(nameWidth);
    // The fixed widths 13, 14 and 7 are those of the other headings, so each heading fills its
    // column exactly.
    std::printf("%-*s  %-13s  %-14s  %7s\n", width, "Servers", "Recent Status", "Recent Quality",
                "Success");
    for (const Row& row : rows) {
        std::printf("%-*s  %-13s  %-14s  %7s\n", width, row.name.c_str(),
                    row.words.recentStatus.c_str(), row.words.recentQuality.c_str(),
                    row.words.success.c_str());
    }
    return 0;
}

} // namespace quorvex::cli
