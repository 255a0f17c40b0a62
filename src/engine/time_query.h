#pragma once
// One SNTP query of one server, driven by the event loop: resolve, a short
// burst of exchanges (the probe beside the first), judge the best reply,
// correct the clock, and keep the records. Nothing here waits: each step
// starts the next from a callback. Destroying the query withdraws whatever it
// has under way (a lookup, a key exchange, a question, a clock set), so that
// it has no effect afterwards, and reports the outcome once in the event log.

#include "config/query_status.h"
#include "config/server_record.h"
#include "engine/clock_correction.h"
#include "engine/nts/nts_failure.h"
#include "engine/query_slot.h"
#include "engine/query_trace.h"
#include "engine/sntp_packet.h"
#include "platform/background_task.h"
#include "platform/event_loop.h"
#include "platform/network.h"
#include "platform/question.h"
#include "platform/system_clock.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {

class EngineContext;
class ReachabilityProbe;
struct ClockSample;
namespace nts {
class NtsNtpClient;
struct NtsPrepared;
} // namespace nts

class TimeQuery {
public:
    // Exchanges in one attempt; the one with the smallest delay is used.
    static constexpr int BurstSize = 4;

    // userStarted: the user asked for this query (the server test), so a set
    // may bring up the system's password dialog.
    TimeQuery(EngineContext& context, std::string serverName, std::string serverAddress,
              bool setClock, bool userStarted = false);
    ~TimeQuery(); // withdraws what is under way, then report()
    TimeQuery(const TimeQuery&) = delete;
    TimeQuery& operator=(const TimeQuery&) = delete;

    // How long the owner gives the attempt, from start(); the query ends its
    // own waits a little before, so that it can still tell why it failed.
    // Call before start().
    void setAttemptDeadline(std::chrono::milliseconds deadline);
    // Called once the query has ended, from a loop callback of its own, so the
    // owner may destroy the query inside it. Set before start().
    void setFinishedHandler(std::function<void()> handler) { m_finished = std::move(handler); }
    // Called when a question or the system's password dialog comes up: the
    // owner gives the attempt more time. Set before start().
    void setPromptHandler(std::function<void()> handler) { m_promptOpened = std::move(handler); }
    void start();
    // Posts the outcome to the event log, once.
    void report();

    // What watchers read while or after the query runs.
    QueryStatus status() const { return m_status; }
    bool handled() const { return m_handled; }
    bool finished() const { return m_done; }
    std::int32_t offsetSeconds() const { return m_offsetSeconds; }
    std::uint16_t offsetMilliseconds() const { return m_offsetMilliseconds; }
    // True when the server's time is later than or equal to the local clock.
    bool localClockBehind() const { return m_localClockBehind; }
    bool promptOpen() const { return m_promptOpen; }
    void clearPromptOpen() { m_promptOpen = false; }
    // The platform's reason when it refused to set the clock; empty otherwise.
    const std::string& clockSetError() const { return m_clockSetError; }
    // The refusal was of this server's time (EINVAL), not of every set.
    bool clockSetTimeRejected() const { return m_clockSetTimeRejected; }
    // The refusal in the words the status line uses; empty when there was none.
    const std::string& clockSetMessage() const { return m_clockSetMessage; }
    // The measured offset and delay of the reply used (valid when a reply was evaluated).
    std::chrono::nanoseconds offset() const { return m_measured.offset; }
    std::chrono::nanoseconds delay() const { return m_measured.delay; }
    // Delay of the exchange, whole ms (valid when a reply was evaluated).
    std::uint32_t roundTripMs() const { return m_measured.roundTripMs; }
    // Whether a reply was evaluated (the offset fields are meaningful).
    bool replyEvaluated() const { return m_replyEvaluated; }
    // The reply was far from what the kept clock expects and waits for a
    // second one to confirm it: it corrected nothing.
    bool setAside() const { return m_setAside; }
    // Why an authenticated attempt failed, as far as known; None when NTS is
    // off or nothing failed.
    nts::NtsFailure ntsFailure() const { return m_ntsFailure; }
    // The exchanges that brought a usable reply in this attempt.
    int samplesTaken() const { return static_cast<int>(m_samples.size()); }

    // Each step of the query with its outcome and time, for a diagnosis.
    const QueryTrace& trace() const { return m_trace; }

    const std::string& serverName() const { return m_serverName; }
    const std::string& serverAddress() const { return m_serverAddress; }

private:
    enum class Phase { Idle, Waiting, Resolving, Preparing, Exchanging, Correcting, Done };

    // One usable reply of the burst.
    struct Sample {
        ExchangeTimestamps times;
        std::vector<std::byte> reply;
        CorrectionMeasurement measured;
    };

    void begin();
    void resolved(const ResolveResult& result);
    void tryAddress();
    void nextAddress();
    void ntsPrepared(const nts::NtsPrepared& prepared, const std::optional<IpAddress>& ntpAddress);
    void addressesExhausted();
    void openExchange();
    void sendRequest();
    void received(const ReceivedDatagram& datagram);
    void shareEnded();
    void deadlinePassed();
    // No usable reply from the current address: says why, then the next
    // address or the end.
    void noReply(QueryStatus result, const std::string& why);
    void probeEnded(bool replied);
    void burstEnded();
    void correct(const Sample& sample);
    void applyCorrection();
    // The measurement as the clock's discipline takes it.
    ClockSample disciplineSample() const;
    void answered(Answer answer);
    // Steps the clock by the measured offset beside the loop; then done(true)
    // when it was set.
    void stepClock(std::chrono::nanoseconds offset, std::function<void(bool)> done);
    void stepDone(const ClockSetResult& result, std::chrono::nanoseconds offset);
    void systemSyncAnswered(Answer answer, std::chrono::nanoseconds offset);
    void refusal(const ClockSetResult& result);
    // applied: the correction was made (set, slewed, or simulated in a dry run).
    void countReply(bool applied);
    void finish();
    void openPrompt();
    // A failure inside a step (out of memory, no thread for a task) is told
    // in the event log and ends the query.
    void failedInside(const std::string& what);
    template <typename F> void guarded(F&& f);
    // Destroys something of the query's at the loop's next turn: it may be
    // the one whose callback runs now (a socket, the probe, a task).
    void retire(std::shared_ptr<void> thing);
    // The status and the record's LastSuccessful.
    void setStatus(QueryStatus status);
    // Applies f to the server's record under the list's lock; false when there is none.
    template <typename F> bool updateRecord(F&& f);
    void noteStep(QueryStep step, bool passed, std::string detail);
    std::int64_t timeLeftUs() const;
    // The attempt's time less the margin the query keeps for telling, µs.
    std::int64_t ownDeadlineUs() const;
    // Tells the NTS failure in the status line and the event log, once.
    void tellNtsFailure();
    EventLoop& loop() const;

    EngineContext& m_context;
    const std::string m_serverName;
    const std::string m_serverAddress;
    const bool m_setClock;
    const bool m_userStarted;
    std::chrono::milliseconds m_attemptDeadline;
    std::function<void()> m_finished;
    std::function<void()> m_promptOpened;

    Phase m_phase = Phase::Idle;
    std::int64_t m_startUs = 0; // on the loop's clock
    ServerRecord m_cached;      // only its address caches and NTS settings are read
    std::uint16_t m_port = 123;
    std::vector<IpAddress> m_candidates;
    std::size_t m_index = 0; // of the address being tried
    IpAddress m_peer;
    std::uint16_t m_peerPort = 123;
    std::string m_target; // the peer as text, for the diagnosis
    std::uint64_t m_nonce = 0;
    PreciseTime m_sentAt;   // T1 of the request under way
    int m_requestsSent = 0; // to the current address
    std::vector<Sample> m_samples;
    IpAddress m_usedAddress;
    // NTS: with it on, every reply must prove itself; there is no way back to
    // unauthenticated time.
    std::unique_ptr<nts::NtsNtpClient> m_nts;
    std::vector<std::vector<std::byte>> m_freshCookies;
    bool m_forged = false;  // a reply to our request failed authentication
    bool m_nakSeen = false; // an NTS NAK for our request came (unauthenticated)
    // The NTS failure as it stands, kept up to date while the query runs so
    // that a query its owner ends still names it.
    nts::NtsFailure m_ntsFailure = nts::NtsFailure::None;
    bool m_ntsFailureTold = false;

    QueryStatus m_status = QueryStatus::Unreachable;
    bool m_handled = false;
    bool m_done = false;
    bool m_reported = false;
    bool m_promptOpen = false;
    bool m_replyEvaluated = false;
    bool m_setAside = false;
    bool m_counted = false;
    bool m_systemSyncAsked = false;
    std::int32_t m_offsetSeconds = 0;
    std::uint16_t m_offsetMilliseconds = 0;
    bool m_localClockBehind = false;
    CorrectionMeasurement m_measured;
    std::vector<std::byte> m_bestReply; // the reply measured
    std::string m_offsetText;
    std::string m_clockSetError;
    std::string m_clockSetMessage;
    bool m_clockSetTimeRejected = false;
    QueryTrace m_trace;

    // What is under way; each dies with the query, which withdraws it. The
    // tasks come last: they are joined first, while what they use still exists.
    std::unique_ptr<QuerySlot::Claim> m_slot;
    std::unique_ptr<ResolveInProgress> m_lookup;
    std::unique_ptr<UdpSocket> m_socket;
    std::unique_ptr<ReachabilityProbe> m_probe;
    std::unique_ptr<Question::Pending> m_question;
    EventLoop::Handle m_deadlineTimer;
    EventLoop::Handle m_shareTimer;
    EventLoop::Handle m_burstTimer;
    EventLoop::Handle m_finishTimer;
    EventLoop::Handle m_retireTimer;
    std::vector<std::shared_ptr<void>> m_retired;
    std::function<void(bool)> m_stepDone; // what follows the set under way
    std::unique_ptr<BackgroundTask> m_task;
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
