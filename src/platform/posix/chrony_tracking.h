#pragma once
// chronyd's own account of how it keeps the clock, from its tracking report
// as chronyc prints it for programs (-c): the reference it follows, the
// clock's offset and frequency, when it last updated. chronyc reaches chronyd
// through its command socket where it may, else over its local UDP port.

#include "platform/other_time_service.h"

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace quorvex {

class ChronyTracking {
public:
    static constexpr const char* DefaultProgram = "/usr/bin/chronyc";
    // How long chronyc may take for one report.
    static constexpr std::chrono::milliseconds Limit{3000};

    // program: chronyc. host: what chronyc is told to ask (-h: a command
    // socket's path or an address); empty: chronyc's own choice.
    explicit ChronyTracking(std::string program = DefaultProgram, std::string host = {});

    // chronyd's state (kind Chronyd); unreadable says why when chronyc gave no report.
    OtherTimeServiceState read(const std::stop_token& stop) const;

    // One line of `chronyc -c tracking`, kind Chronyd; empty when it is none.
    static std::optional<OtherTimeServiceState> parse(std::string_view line);

private:
    std::string m_program;
    std::string m_host;
};

} // namespace quorvex
