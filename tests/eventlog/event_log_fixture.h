#pragma once
// Shared set-up for the event log tests: a fake clock, a log file in a fresh
// temporary folder, and helpers to write and read that file.

#include "eventlog/event_log.h"
#include "support/fake_clock.h"
#include "support/scratch_folder.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace quorvex::testing {

class EventLogTest : public ::testing::Test {
protected:
    EventLogTest() : m_path(m_folder / "quorvex.log"), m_log(m_clock, m_path) {
        m_log.attach();
        m_log.setHistoryDays(7);
    }

    // "MM-DD-YYYY HH:MM:SS " of a time in the fake clock's zone.
    std::string stamp(UtcTime time) const {
        const CalendarTime c = m_clock.toLocal(time);
        char text[32];
        std::snprintf(text, sizeof text, "%02d-%02d-%04d %02d:%02d:%02d ", c.month, c.day, c.year,
                      c.hour, c.minute, c.second);
        return text;
    }
    std::string stampAgo(std::chrono::seconds age) const { return stamp(m_clock.nowUtc() - age); }

    void writeFile(const std::string& content) const {
        std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
        out << content;
    }
    std::string readFile() const {
        std::ifstream in(m_path, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        return content.str();
    }
    static std::string joinLines(const std::vector<std::string>& lines) {
        std::string out;
        for (const auto& line : lines) {
            out += line + "\n";
        }
        return out;
    }

    FakeClock m_clock;
    const ScratchFolder m_scratch{"quorvex-eventlog"};
    const std::filesystem::path m_folder = m_scratch.path();
    std::filesystem::path m_path;
    EventLog m_log;
};

} // namespace quorvex::testing
