#include "support/timedated_standin.h"

#include <fstream>
#include <sstream>

namespace quorvex::testing {

TimedatedStandIn::TimedatedStandIn(Options options) {
    if (!m_bus.running() || !options.startService) {
        m_ready = m_bus.running();
        return;
    }
    const std::string parameters = std::string("{\"NTP\": ") + (options.ntp ? "true" : "false") +
                                   ", \"Refuse\": \"" + options.refuse +
                                   "\", \"NtpLagMs\": " + std::to_string(options.ntpLagMs) + "}";
    // Ready only if the mock was started.
    m_ready =
        m_bus.startMock({std::string(QUORVEX_SOURCE_DIR) + "/tests/support/timedated_standin.py",
                         "org.freedesktop.timedate1",
                         "/org/freedesktop/timedate1",
                         parameters,
                         {"-l", m_bus.directory() + "/calls.log"}});
}

std::vector<std::string> TimedatedStandIn::calls() const {
    std::vector<std::string> out;
    std::ifstream file(m_bus.directory() + "/calls.log");
    std::ostringstream text;
    text << file.rdbuf();
    std::istringstream lines(text.str());
    // A line with no space has no time prefix and is skipped.
    for (std::string line; std::getline(lines, line);) {
        // "<time> Method args": only the method calls, without the time.
        const auto space = line.find(' ');
        if (space == std::string::npos) {
            continue;
        }
        std::string call = line.substr(space + 1);
        // dbusmock also logs the errors a method raised: those are not calls.
        if ((call.starts_with("SetTime ") || call.starts_with("SetNTP ")) &&
            call.find(" raised: ") == std::string::npos) {
            out.push_back(std::move(call));
        }
    }
    return out;
}

} // namespace quorvex::testing
