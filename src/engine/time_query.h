#pragma once
// One SNTP query of one server, on a thread of its own: resolve, probe, one
// 48-byte exchange, judge the reply, correct the clock, and keep the records.
// Destroying the query stops its thread promptly (every wait is cancellable),
// leaves queryLock free and reports the outcome once in the event log.

#include "config/query_status.h"
#include "config/server_record.h"
#include "engine/nts/nts_failure.h"
#include "engine/query_trace.h"
#include "engine/worker_thread.h"
#include "platform/network.h"
#include "platform/system_clock.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace quorvex {

class EngineContext;

class TimeQuery : public WorkerThread {
public:
    // userStarted: the user asked for this query (the server test), so a set
    // may bring up the system's password dialog.
    TimeQuery(EngineContext& context, std::string serverName, std::string serverAddress,
              bool setClock, bool userStarted = false);
    ~TimeQuery() override; // stop, then report()

    // How long the owner gives the attempt, from start(); the reachability
    // probe takes at most half of it, so the exchange keeps its share. The
    // query ends its own waits a little before, so that it can still tell why
    // it failed. Call before start().
    void setAttemptDeadline(std::chrono::milliseconds deadline);
    void start();
    // Posts the outcome to the event log, once.
    void report();

    // What watchers read while or after the thread runs (each a whole word).
    QueryStatus status() const { return static_cast<QueryStatus>(m_status.load()); }
    bool handled() const { return m_handled.load(); }
    std::int32_t offsetSeconds() const { return m_offsetSeconds.load(); }
    std::uint16_t offsetMilliseconds() const { return m_offsetMilliseconds.load(); }
    // True when the server's time is later than or equal to the local clock.
    bool localClockBehind() const { return m_localClockBehind.load(); }
    bool promptOpen() const { return m_promptOpen.load(); }
    void clearPromptOpen() { m_promptOpen.store(false); }
    // The platform's reason when it refused to set the clock; empty otherwise.
    std::string clockSetError() const;
    // The refusal was of this server's time (EINVAL), not of every set.
    bool clockSetTimeRejected() const { return m_clockSetTimeRejected.load(); }
    // The refusal in the words the status line uses; empty when there was none.
    std::string clockSetMessage() const;
    // Round trip of the exchange, ms (valid when a reply was evaluated).
    std::uint32_t roundTripMs() const { return m_roundTripMs.load(); }
    // Why an authenticated attempt failed, as far as known; None when NTS is
    // off or nothing failed.
    nts::NtsFailure ntsFailure() const { return static_cast<nts::NtsFailure>(m_ntsFailure.load()); }
    // Whether a reply was evaluated (the offset fields are meaningful).
    bool replyEvaluated() const { return m_replyEvaluated.load(); }
    // False only while the thread is inside its run and holds queryLock.
    bool outsideRun() const { return m_outsideRun.load(); }

    // Each step of the run with its outcome and time, for a diagnosis.
    const QueryTrace& trace() const { return m_trace; }

    const std::string& serverName() const { return m_serverName; }
    const std::string& serverAddress() const { return m_serverAddress; }

protected:
    void run(std::stop_token stop) override;

private:
    // Makes a stop request wait for an effect in progress, so that once the
    // request has returned the thread changes nothing outside the query.
    struct EffectBarrier {
        TimeQuery* query;
        void operator()() const noexcept { std::lock_guard lock(query->m_effectMutex); }
    };

    void query(std::stop_token stop);
    // The addresses to try, in order: the literal, the name's addresses, or
    // when the name cannot be resolved the cached ones. Empty after a stop.
    // detail tells the diagnosis what was found.
    std::vector<IpAddress> candidateAddresses(const std::string& host, const ServerRecord& cached,
                                              bool& cancelled, std::string& detail,
                                              std::stop_token stop);
    void correct(std::uint32_t t0, std::uint32_t tickNow, std::uint32_t receiveSeconds,
                 std::uint32_t receiveFraction, const IpAddress& address, std::stop_token stop);
    // Sets the clock; on a refusal keeps the reason and tells the user. True when set.
    // Not under the effect lock: the system may take its time (a password dialog).
    bool setClock(UtcTime time, std::stop_token stop);
    // Runs f (a change outside the query) unless a stop was requested.
    template <typename F> bool effect(F&& f);
    // Applies f to the server's record under the list's lock; false when there is none.
    template <typename F> bool updateRecord(F&& f);
    void setStatus(QueryStatus status); // the query's status and the record's LastSuccessful
    // The attempt's time less the margin the query keeps for telling, ms.
    std::int64_t ownDeadlineMs() const;
    // Tells the NTS failure in the status line and the event log, once.
    void tellNtsFailure();
    void noteStep(QueryStep step, bool passed, std::string detail);

    EngineContext& m_context;
    const std::string m_serverName;
    const std::string m_serverAddress;
    const bool m_setClock;
    const bool m_userStarted;
    std::uint32_t m_probeBudgetMs;
    // The attempt's deadline from its start, ms; empty when the owner gave none.
    std::optional<std::chrono::milliseconds> m_attemptDeadline;
    std::atomic<std::int32_t> m_offsetSeconds{0};
    std::atomic<std::uint16_t> m_offsetMilliseconds{0};
    std::atomic<bool> m_localClockBehind{false};
    std::atomic<bool> m_reported{false};
    std::atomic<bool> m_handled{false};
    std::atomic<std::int32_t> m_status{3};
    std::atomic<bool> m_promptOpen{false};
    std::atomic<std::uint32_t> m_roundTripMs{0};
    std::atomic<bool> m_replyEvaluated{false};
    std::atomic<bool> m_outsideRun{true};
    // Tick count at start(), ms: where the owner's deadline runs from.
    std::atomic<std::uint32_t> m_startTick{0};
    // The NTS failure as it stands (an nts::NtsFailure), kept up to date
    // while the query runs so that a query its owner ends still names it.
    std::atomic<int> m_ntsFailure{0};
    std::atomic<bool> m_ntsFailureTold{false};
    mutable std::mutex m_errorMutex;
    std::string m_clockSetError;
    std::string m_clockSetMessage;
    std::atomic<bool> m_clockSetTimeRejected{false};
    std::mutex m_effectMutex;
    QueryTrace m_trace;
    std::stop_callback<EffectBarrier> m_effectBarrier;
};

// "host", "a.b.c.d", "host:port", "a.b.c.d:port", "[v6]", "[v6]:port", or an
// IPv6 literal without brackets (two or more colons) and so without a port;
// port 123 without one. The host is held without brackets.
struct ServerEndpoint {
    std::string host;
    std::uint16_t port = 123;
};
// Empty when the port is not a number from 1 to 65535, or when brackets or
// colons make an IPv6 literal of something that is not one.
std::optional<ServerEndpoint> parseServerEndpoint(const std::string& address);

} // namespace quorvex
