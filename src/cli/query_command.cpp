#include "cli/query_command.h"

#include "config/query_status.h"
#include "engine/engine_context.h"
#include "engine/time_query.h"
#include "eventlog/event_sink.h"
#include "platform/dry_run_clock.h"
#include "platform/posix/posix_network.h"
#include "platform/posix/posix_system_clock.h"
#include "platform/question.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace quorvex::cli {

namespace {

constexpr double DefaultTimeoutSeconds = 10.0;
constexpr double LongestTimeoutSeconds = 86400.0;

struct QueryOptions {
    std::string address;
    double timeoutSeconds = DefaultTimeoutSeconds;
    bool ignoreUnlock = false;
    bool json = false;
};

// The query's own report is the printed line; the event list goes nowhere.
class DiscardingEventSink : public EventSink {
public:
    void postMessage(const std::string&) override {}
};

std::optional<double> parseSeconds(std::string_view text) {
    const std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    if (copy.empty() || end != copy.c_str() + copy.size() || !std::isfinite(value) || value < 0 ||
        value > LongestTimeoutSeconds) {
        return std::nullopt;
    }
    return value;
}

// Fills options; prints the reason and returns false on bad usage.
bool parseOptions(const std::vector<std::string_view>& args, QueryOptions& options,
                  std::FILE* err) {
    bool haveAddress = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--query" && hasValue && !haveAddress && !args[i + 1].starts_with("-")) {
            options.address = args[++i];
            haveAddress = true;
        } else if (arg == "--timeout" && hasValue) {
            const auto seconds = parseSeconds(args[++i]);
            if (!seconds) {
                std::fprintf(err,
                             "quorvex-sync: --timeout wants seconds from 0 to 86400, not %.*s\n",
                             static_cast<int>(args[i].size()), args[i].data());
                return false;
            }
            options.timeoutSeconds = *seconds;
        } else if (arg == "--ignore-unlock") {
            options.ignoreUnlock = true;
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "--query") {
            std::fprintf(err, "quorvex-sync: --query needs one server address\n");
            return false;
        } else if (arg == "--dry-run") {
            // A query never sets the clock; accepted so that scripts can pass it anyway.
        } else {
            std::fprintf(err, "quorvex-sync: unexpected %.*s\n", static_cast<int>(arg.size()),
                         arg.data());
            return false;
        }
    }
    if (!haveAddress || options.address.empty()) {
        std::fprintf(err, "quorvex-sync: --query needs a server address\n");
        return false;
    }
    if (!parseServerEndpoint(options.address)) {
        std::fprintf(err, "quorvex-sync: the port of %s must be a number from 1 to 65535\n",
                     options.address.c_str());
        return false;
    }
    return true;
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

struct Outcome {
    QueryStatus status = QueryStatus::Unreachable;
    bool evaluated = false;
    bool handled = false;
    std::int64_t offsetMs = 0; // server minus local; positive: local clock behind
    std::uint32_t roundTripMs = 0;
    std::string statusText;
};

void printOutcome(const QueryOptions& options, const Outcome& outcome, std::FILE* out) {
    const char* statusName = queryStatusName(outcome.status);
    if (options.json) {
        std::fprintf(out, "{\"server\":%s,\"status\":%s,\"status_code\":%d,",
                     jsonString(options.address).c_str(), jsonString(statusName).c_str(),
                     static_cast<int>(outcome.status));
        if (outcome.evaluated) {
            std::fprintf(out, "\"offset_ms\":%lld,\"round_trip_ms\":%u,",
                         static_cast<long long>(outcome.offsetMs), outcome.roundTripMs);
        } else {
            std::fprintf(out, "\"offset_ms\":null,\"round_trip_ms\":null,");
        }
        std::fprintf(out, "\"handled\":%s}\n", outcome.handled ? "true" : "false");
        return;
    }
    if (!outcome.evaluated) {
        std::fprintf(out, "%s: %s\n", options.address.c_str(), statusName);
        return;
    }
    const bool behind = outcome.offsetMs >= 0;
    const long long magnitude = std::llabs(static_cast<long long>(outcome.offsetMs));
    std::fprintf(out, "%s: %s, offset %c%lld.%03lld s (local clock %s), round trip %u ms\n",
                 options.address.c_str(), statusName, behind ? '+' : '-', magnitude / 1000,
                 magnitude % 1000, behind ? "behind" : "ahead", outcome.roundTripMs);
}

} // namespace

int runQueryCommand(const std::vector<std::string_view>& args, std::FILE* out, std::FILE* err) {
    QueryOptions options;
    if (std::find(args.begin(), args.end(), "--help") != args.end()) {
        std::fprintf(out, "Usage:\n%s", QueryUsage);
        std::fprintf(out, "Asks one server for the time, once, without setting the clock.\n"
                          "  --timeout SECONDS  how long to wait for the answer (default 10)\n"
                          "  --ignore-unlock    measure a server that says it is not synchronised\n"
                          "  --json             print one JSON object instead of a line\n"
                          "Exit status: 0 when a reply was measured, 1 when none was, 2 for bad "
                          "usage.\n");
        return 0;
    }
    if (!parseOptions(args, options, err)) {
        return 2;
    }

    PosixSystemClock realClock;
    // The query never sets the clock; the dry-run clock makes sure of it.
    DryRunClock clock(realClock);
    PosixNetwork network;
    FixedAnswer question(Answer::No);
    DiscardingEventSink events;
    EngineContext context(EngineServices{clock, network, question, events});

    ServerRecord record;
    record.ServerName = options.address;
    record.ServerAddress = options.address;
    record.IgnoreQuality = options.ignoreUnlock ? 1 : 0;
    record.Timeout = static_cast<std::int32_t>(std::ceil(options.timeoutSeconds));
    context.serverList.insertServer(record);

    Outcome outcome;
    {
        TimeQuery query(context, options.address, options.address, false);
        query.setAttemptDeadline(std::chrono::milliseconds{
            static_cast<std::int64_t>(std::llround(options.timeoutSeconds * 1000.0))});
        query.start();
        query.waitForEnd(std::chrono::milliseconds{
            static_cast<std::int64_t>(std::llround(options.timeoutSeconds * 1000.0))});
        query.stop(); // past the deadline: a silent server is given up
        outcome.status = query.status();
        outcome.evaluated = query.replyEvaluated();
        outcome.handled = query.handled();
        const std::int64_t magnitude =
            std::int64_t{query.offsetSeconds()} * 1000 + query.offsetMilliseconds();
        outcome.offsetMs = query.localClockBehind() ? magnitude : -magnitude;
        outcome.roundTripMs = query.roundTripMs();
    }
    outcome.statusText = context.statusText.text();

    printOutcome(options, outcome, out);
    if (!outcome.statusText.empty()) {
        std::fprintf(err, "quorvex-sync: %s\n", outcome.statusText.c_str());
    }
    if (outcome.status == QueryStatus::Unlocked && !outcome.evaluated) {
        std::fprintf(err, "quorvex-sync: the server says it is not synchronised; "
                          "--ignore-unlock measures it anyway\n");
    }
    return outcome.evaluated ? 0 : 1;
}

} // namespace quorvex::cli
