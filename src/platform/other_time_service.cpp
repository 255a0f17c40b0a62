// The words for another time service's state and for handing the time over
// to Quorvex's service.

#include "platform/other_time_service.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace quorvex {

using namespace std::chrono;

namespace {

// "34 min 8 s", "2 h 16 min", "3 d 4 h": two units at most.
std::string durationWords(seconds span) {
    // A negative span counts as 0 s.
    const std::int64_t s = std::max<std::int64_t>(0, span.count());
    // Joins the larger unit with the remainder in the next unit, and drops the remainder when it
    // is zero. 3600 s gives "1 h", and 2048 s gives "34 min 8 s".
    const auto two = [](std::int64_t big, const char* bigUnit, std::int64_t small,
                        const char* smallUnit) {
        // Appended piece by piece: GCC 12 at -O3 takes "to_string + literal"
        // here for an overlapping copy (-Wrestrict), which it is not.
        std::string text = std::to_string(big);
        text.append(" ").append(bigUnit);
        if (small != 0) {
            text.append(" ").append(std::to_string(small)).append(" ").append(smallUnit);
        }
        return text;
    };
    if (s < 60) {
        return std::to_string(s) + " s";
    }
    if (s < 3600) {
        return two(s / 60, "min", s % 60, "s");
    }
    // Example: 8160 s gives 8160 / 3600 = 2 h, and 960 s left over / 60 = 16 min, so "2 h 16 min".
    if (s < 86400) {
        return two(s / 3600, "h", s % 3600 / 60, "min");
    }
    // Example: 273600 s gives 3 d, and 14400 s left over / 3600 = 4 h, so "3 d 4 h".
    return two(s / 86400, "d", s % 86400 / 3600, "h");
}

// Shows the name with the address in parentheses after it. The address alone is shown when there
// is no name, and it is not repeated when it equals the name.
std::string serverWords(const OtherTimeServiceState& state) {
    std::string text = state.server;
    if (!state.serverAddress.empty() && state.serverAddress != state.server) {
        text += text.empty() ? state.serverAddress : " (" + state.serverAddress + ")";
    }
    return text;
}

} // namespace

// Zero gets '+'. Below 1 ms it shows three decimals of ms (-17000 ns gives "-0.017 ms"). Below 1 s
// it shows one decimal of ms (1.2e6 ns gives "+1.2 ms"). Otherwise it shows seconds ("+2.500 s").
std::string offsetWords(nanoseconds offset) {
    const double ns = static_cast<double>(offset.count());
    const char sign = ns < 0 ? '-' : '+';
    const double magnitude = std::fabs(ns);
    char text[48];
    if (magnitude < 1e6) {
        std::snprintf(text, sizeof text, "%c%.3f ms", sign, magnitude / 1e6);
    } else if (magnitude < 1e9) {
        std::snprintf(text, sizeof text, "%c%.1f ms", sign, magnitude / 1e6);
    } else {
        std::snprintf(text, sizeof text, "%c%.3f s", sign, magnitude / 1e9);
    }
    return text;
}

// Builds one sentence clause by clause, and each clause appears only when its value is known.
std::string otherTimeServiceDetails(const OtherTimeServiceState& state, std::int64_t nowUtc) {
    if (!state.keepsTime()) {
        return "Nothing else keeps this computer's clock.";
    }
    std::string text = state.name + " keeps this computer's clock";
    const std::string server = serverWords(state);
    // An empty synchronised matches neither true nor false, so only the server is named.
    if (state.synchronised == true) {
        text += server.empty() ? ", in step" : ", in step with " + server;
    } else if (state.synchronised == false) {
        text += ", not in step yet";
        if (!server.empty()) {
            text += ", trying " + server;
        }
    } else if (!server.empty()) {
        text += ", following " + server;
    }
    // Stratum 0, which means no reference, is left out.
    if (state.stratum && *state.stratum > 0) {
        text += ", stratum " + std::to_string(*state.stratum);
    }
    if (state.offset) {
        text += "; offset " + offsetWords(*state.offset);
    }
    if (state.lastUpdateUtc) {
        // A measurement stamped now or in the future reads as "just now".
        const std::int64_t ago = nowUtc - *state.lastUpdateUtc;
        text += ago <= 0 ? "; last measured just now"
                         : "; last measured " + durationWords(seconds{ago}) + " ago";
    }
    if (state.pollInterval && state.pollInterval->count() > 0) {
        text += "; it asks every " + durationWords(*state.pollInterval);
    }
    // The sign becomes a word: negative drift is "slow" and positive drift is "fast", shown with
    // its magnitude.
    if (state.driftPpm) {
        char drift[64];
        std::snprintf(drift, sizeof drift, "; the clock runs %.3f ppm %s by itself",
                      std::fabs(*state.driftPpm), *state.driftPpm < 0 ? "slow" : "fast");
        text += drift;
    }
    if (!state.unreadable.empty()) {
        text += "; its state could not be read (" + state.unreadable + ")";
    }
    return text + ".";
}

} // namespace quorvex
