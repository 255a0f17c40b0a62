// chronyc -c tracking: "REFID,NAME,STRATUM,REFTIME,SYSTEM,LAST,RMS,FREQ,RESID,
// SKEW,ROOTDELAY,ROOTDISP,INTERVAL,LEAP", seconds and ppm, in the C locale.

#include "platform/posix/chrony_tracking.h"

#include "platform/posix/program_output.h"

#include <charconv>
#include <cmath>
#include <sstream>
#include <vector>

namespace quorvex {

using namespace std::chrono;

namespace {

constexpr std::size_t TrackingFields = 14;

std::optional<double> number(std::string_view text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    while (true) {
        const std::size_t comma = line.find(',');
        out.push_back(line.substr(0, comma));
        if (comma == std::string_view::npos) {
            return out;
        }
        line.remove_prefix(comma + 1);
    }
}

// Printable ASCII only, as chronyc itself insists for names; one line.
std::string printable(std::string_view text) {
    std::string out;
    for (const char c : text) {
        out += c >= ' ' && c < 0x7f ? c : '?';
    }
    return out;
}

std::string lastLine(const std::string& text) {
    std::istringstream lines(text);
    std::string last;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) {
            last = line;
        }
    }
    return printable(last.substr(0, 200));
}

// Whether name is only an address (as chronyc prints one without -N).
bool isAddress(const std::string& name) {
    return !name.empty() && name.find_first_not_of("0123456789abcdefABCDEF.:") == std::string::npos;
}

} // namespace

ChronyTracking::ChronyTracking(std::string program, std::string host)
    : m_program(std::move(program)), m_host(std::move(host)) {}

std::optional<OtherTimeServiceState> ChronyTracking::parse(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    const std::vector<std::string_view> f = fields(line);
    if (f.size() != TrackingFields) {
        return std::nullopt;
    }
    const auto stratum = number(f[2]);
    const auto refTime = number(f[3]);
    const auto system = number(f[4]);
    const auto frequency = number(f[7]);
    const auto interval = number(f[12]);
    if (!stratum || !refTime || !system || !frequency || !interval) {
        return std::nullopt;
    }
    OtherTimeServiceState state;
    state.kind = OtherTimeServiceKind::Chronyd;
    state.name = "chronyd";
    // Without a reference chronyd reports stratum 0 and "Not synchronised".
    state.synchronised = f[13] != "Not synchronised" && *stratum > 0;
    state.server = printable(f[1]);
    state.stratum = static_cast<int>(*stratum);
    // chronyd's "system time": how far the clock is from true time, positive
    // when it is slow (behind), the sign offsets have here.
    state.offset = nanoseconds{static_cast<std::int64_t>(std::llround(*system * 1e9))};
    // Its frequency: how far the clock would be off by itself, ppm, positive
    // when it gains time ("ppm fast" in chronyc's words), the sign driftPpm
    // has. chrony keeps it as the kernel's frequency with the sign turned.
    state.driftPpm = *frequency;
    if (*interval > 0) {
        state.pollInterval = seconds{std::llround(*interval)};
    }
    if (*refTime > 0) {
        state.lastUpdateUtc = static_cast<std::int64_t>(std::floor(*refTime));
    }
    return state;
}

OtherTimeServiceState ChronyTracking::read(const std::stop_token& stop) const {
    const auto run = [&](bool names) {
        std::vector<std::string> argv{m_program, "-c"};
        // -N: the names chronyd was given; without it, with -c: addresses.
        // Either way chronyc looks up no name itself.
        if (names) {
            argv.emplace_back("-N");
        }
        if (!m_host.empty()) {
            argv.insert(argv.end(), {"-h", m_host});
        }
        argv.emplace_back("tracking");
        return runProgram(argv, Limit, stop);
    };
    const ProgramOutput named = run(true);
    std::optional<OtherTimeServiceState> state =
        named.exitStatus == 0 ? parse(named.text) : std::nullopt;
    if (!state) {
        OtherTimeServiceState unread;
        unread.kind = OtherTimeServiceKind::Chronyd;
        unread.name = "chronyd";
        unread.unreadable = !named.failure.empty() ? named.failure : lastLine(named.text);
        if (unread.unreadable.empty()) {
            unread.unreadable = "chronyc gave no report";
        }
        return unread;
    }
    if (state->synchronised == true && !isAddress(state->server)) {
        // The address as well, for a server given by name.
        const ProgramOutput numeric = run(false);
        if (const auto withAddress = numeric.exitStatus == 0 ? parse(numeric.text) : std::nullopt;
            withAddress && isAddress(withAddress->server)) {
            state->serverAddress = withAddress->server;
        }
    }
    return *state;
}

} // namespace quorvex
