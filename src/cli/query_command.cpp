/*
 * Measures one server once and changes nothing. A private event loop, a dry-run clock over the
 * real one, the network, a question that always answers No and an event sink that drops everything
 * feed an EngineContext whose server list holds only a record built from the command line. A
 * TimeQuery runs on the loop until its finished handler stops it, and its results are copied into
 * an Outcome. That outcome is printed as one line or one JSON object on out, with any status text
 * and the unlock hint on err; the exit code is 0 only when a reply was evaluated.
 */
#include "cli/query_command.h"

#include "cli/json_text.h"
#include "config/query_status.h"
#include "engine/engine_context.h"
#include "engine/time_query.h"
#include "eventlog/event_sink.h"
#include "platform/dry_run_clock.h"
#include "platform/linux/sd_event_loop.h"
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

struct QueryOptions {
    std::string address;
    double timeoutSeconds = 10.0;
    bool ignoreUnlock = false;
    bool json = false;
};

// The query's own report is the printed line; the event list goes nowhere.
class DiscardingEventSink : public EventSink {
public:
    void postMessage(const std::string&) override {}
};

struct Outcome {
    QueryStatus status = QueryStatus::Unreachable;
    bool evaluated = false;
    bool handled = false;
    std::int64_t offsetMs = 0; // server minus local; positive: local clock behind
    std::uint32_t roundTripMs = 0;
    double offsetSeconds = 0.0; // the same, unrounded
    double delaySeconds = 0.0;
    std::string statusText;
};

// With --json every key is always present in the same order, measurements null unless a reply was
// evaluated; the text form then shows only address and status.
void printOutcome(const QueryOptions& options, const Outcome& outcome, std::FILE* out) {
    const char* statusName = queryStatusName(outcome.status);
    if (options.json) {
        nlohmann::ordered_json object = {{"server", options.address},
                                         {"status", statusName},
                                         {"status_code", static_cast<int>(outcome.status)},
                                         {"offset_ms", nullptr},
                                         {"round_trip_ms", nullptr},
                                         {"handled", outcome.handled}};
        object["offset"] = nullptr;
        object["delay"] = nullptr;
        if (outcome.evaluated) {
            object["offset_ms"] = outcome.offsetMs;
            object["round_trip_ms"] = outcome.roundTripMs;
            // Seconds, to the nanosecond the measurement gives.
            object["offset"] = outcome.offsetSeconds;
            object["delay"] = outcome.delaySeconds;
        }
        std::fprintf(out, "%s\n", jsonText(object).c_str());
        return;
    }
    if (!outcome.evaluated) {
        std::fprintf(out, "%s: %s\n", options.address.c_str(), statusName);
        return;
    }
    // Zero counts as behind and prints as +. For -1234 ms the magnitude is 1234, printed -1.234 s
    // (local clock ahead); %03lld keeps 1005 as 1.005.
    const bool behind = outcome.offsetMs >= 0;
    const long long magnitude = std::llabs(static_cast<long long>(outcome.offsetMs));
    std::fprintf(out, "%s: %s, offset %c%lld.%03lld s (local clock %s), round trip %u ms\n",
                 options.address.c_str(), statusName, behind ? '+' : '-', magnitude / 1000,
                 magnitude % 1000, behind ? "behind" : "ahead", outcome.roundTripMs);
}

} // namespace

int runQueryCommand(const CommandLine& line, std::FILE* out, std::FILE* err) {
    // Initialised in the order of QueryOptions' fields; an absent ignore-unlock choice means
    // false.
    const QueryOptions options{line.queryAddress, line.queryTimeoutSeconds,
                               line.add.ignoreUnlock.value_or(false), line.json};
    SdEventLoop loop;
    PosixSystemClock realClock;
    // The query never sets the clock; the dry-run clock makes sure of it.
    DryRunClock clock(realClock);
    PosixNetwork network(loop);
    FixedAnswer question(loop, Answer::No);
    DiscardingEventSink events;
    // The services are declared before the context, so they are destroyed after it.
    EngineContext context(EngineServices{loop, clock, network, question, events});

    ServerRecord record;
    record.ServerName = options.address;
    record.ServerAddress = options.address;
    record.IgnoreQuality = options.ignoreUnlock ? 1 : 0;
    // Rounded up to whole seconds: 2.5 becomes 3; the exact deadline, 2500 ms, is set on the query
    // below.
    record.Timeout = static_cast<std::int32_t>(std::ceil(options.timeoutSeconds));
    // NTS keeps no state here: the context has no folder for cookies, so every
    // query makes a fresh key exchange.
    record.NTS = line.add.nts.value_or(false) ? 1 : 0;
    // Without a port on the command line the record keeps its default.
    record.NtsKePort = line.add.ntsPort.value_or(record.NtsKePort);
    record.NtsCaFile = line.add.ntsCaFile.value_or(std::string{});
    context.serverList.insertServer(record);

    Outcome outcome;
    {
        TimeQuery query(context, options.address, options.address, false);
        query.setAttemptDeadline(std::chrono::milliseconds{
            static_cast<std::int64_t>(std::llround(options.timeoutSeconds * 1000.0))});
        // The query ends by its own deadline; a silent server is given up then.
        query.setFinishedHandler([&loop] { loop.exit(0); });
        query.start();
        loop.run();
        outcome.status = query.status();
        outcome.evaluated = query.replyEvaluated();
        outcome.handled = query.handled();
        // Whole seconds and milliseconds, signed by direction: 1 s and 234 ms behind gives +1234,
        // ahead gives -1234.
        const std::int64_t magnitude =
            std::int64_t{query.offsetSeconds()} * 1000 + query.offsetMilliseconds();
        outcome.offsetMs = query.localClockBehind() ? magnitude : -magnitude;
        outcome.roundTripMs = query.roundTripMs();
        outcome.offsetSeconds = static_cast<double>(query.offset().count()) / 1e9;
        outcome.delaySeconds = static_cast<double>(query.delay().count()) / 1e9;
    }
    outcome.statusText = context.statusText.text();

    printOutcome(options, outcome, out);
    // Status text goes to err, so out holds only the result.
    if (!outcome.statusText.empty()) {
        std::fprintf(err, "quorvex-sync: %s\n", outcome.statusText.c_str());
    }
    if (outcome.status == QueryStatus::Unlocked && !outcome.evaluated) {
        std::fprintf(err, "quorvex-sync: the server says it is not synchronised; "
                          "--ignore-unlock measures it anyway\n");
    }
    // Any outcome without an evaluated reply, including an unlocked server, exits 1.
    return outcome.evaluated ? 0 : 1;
}

} // namespace quorvex::cli
