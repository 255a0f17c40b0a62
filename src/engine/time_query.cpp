#include "engine/time_query.h"

#include "engine/clock_correction.h"
#include "engine/engine_context.h"
#include "engine/reachability_probe.h"
#include "engine/sntp_packet.h"
#include "platform/question.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <random>

namespace quorvex {

using namespace std::chrono_literals;

namespace {

// The probe before the exchange may take this long, milliseconds, and at most
// half the attempt's deadline.
constexpr std::uint32_t ProbeBudgetMs = 5000;
// How often a query waiting for queryLock looks for a stop request.
constexpr auto LockSlice = 2ms;
// Room for a reply with extension fields; only the first 48 bytes are read.
constexpr std::size_t ReplyBufferSize = 1024;

std::uint64_t randomNonce() {
    std::random_device device;
    std::uint64_t nonce = 0;
    while (nonce == 0) { // a server that ignores the request sends 0 back
        nonce = (static_cast<std::uint64_t>(device()) << 32) | device();
    }
    return nonce;
}

// "+1.250 s": server time minus local time, so positive when the clock is behind.
std::string signedOffsetText(std::int64_t seconds, std::uint16_t milliseconds, bool behind) {
    char text[48];
    std::snprintf(text, sizeof text, "%c%lld.%03d s", behind ? '+' : '-',
                  static_cast<long long>(seconds), static_cast<int>(milliseconds));
    return text;
}

} // namespace

std::optional<ServerEndpoint> parseServerEndpoint(const std::string& address) {
    ServerEndpoint endpoint;
    const auto colon = address.rfind(':');
    if (colon == std::string::npos) {
        endpoint.host = address;
        return endpoint;
    }
    const char* first = address.data() + colon + 1;
    const char* last = address.data() + address.size();
    unsigned port = 0;
    const auto [end, error] = std::from_chars(first, last, port);
    if (first == last || error != std::errc{} || end != last || port < 1 || port > 65535) {
        return std::nullopt;
    }
    endpoint.host = address.substr(0, colon);
    endpoint.port = static_cast<std::uint16_t>(port);
    return endpoint;
}

TimeQuery::TimeQuery(EngineContext& context, std::string serverName, std::string serverAddress,
                     bool setClock, bool userStarted)
    : m_context(context), m_serverName(std::move(serverName)),
      m_serverAddress(std::move(serverAddress)), m_setClock(setClock), m_userStarted(userStarted),
      m_probeBudgetMs(ProbeBudgetMs), m_effectBarrier(stopToken(), EffectBarrier{this}) {}

void TimeQuery::setAttemptDeadline(std::chrono::milliseconds deadline) {
    const auto half = std::max<std::int64_t>(deadline.count(), 0) / 2;
    m_probeBudgetMs = static_cast<std::uint32_t>(std::min<std::int64_t>(half, ProbeBudgetMs));
}

TimeQuery::~TimeQuery() {
    stop();
    report();
}

std::string TimeQuery::clockSetError() const {
    std::lock_guard lock(m_errorMutex);
    return m_clockSetError;
}

std::string TimeQuery::clockSetMessage() const {
    std::lock_guard lock(m_errorMutex);
    return m_clockSetMessage;
}

void TimeQuery::report() {
    if (m_reported.exchange(true)) {
        return;
    }
    std::optional<std::int32_t> last;
    {
        std::lock_guard lock(m_context.serverList.lock());
        if (const ServerRecord* record = m_context.serverList.findServerLive(m_serverName)) {
            last = record->LastSuccessful;
        }
    }
    if (!last) {
        return;
    }
    const char* name = m_serverName.c_str();
    // A correction a dry run only simulated says so in the log.
    const char* simulated = m_context.dryRun && m_setClock ? " (dry run)" : "";
    switch (static_cast<QueryStatus>(*last)) {
    case QueryStatus::Available:
        // A reply whose clock set the system refused has told its own event;
        // "Synchronized" would claim a correction that never happened.
        if (clockSetError().empty()) {
            m_context.postEvent("Synchronized with %s%s", name, simulated);
        }
        break;
    case QueryStatus::Unresponsive:
        m_context.postEvent("%s is unresponsive", name);
        break;
    case QueryStatus::Unreachable:
        m_context.postEvent("%s is unavailable", name);
        break;
    case QueryStatus::Unlocked:
        m_context.postEvent("%s is unlocked", name);
        break;
    case QueryStatus::TooMuchDrift:
        m_context.postEvent("%s has drift too large", name);
        break;
    }
}

template <typename F> bool TimeQuery::effect(F&& f) {
    std::lock_guard lock(m_effectMutex);
    if (stopToken().stop_requested()) {
        return false;
    }
    f();
    return true;
}

template <typename F> bool TimeQuery::updateRecord(F&& f) {
    std::lock_guard lock(m_context.serverList.lock());
    ServerRecord* record = m_context.serverList.findServerLive(m_serverName);
    if (record == nullptr) {
        return false;
    }
    f(*record);
    return true;
}

void TimeQuery::setStatus(QueryStatus status) {
    effect([&] {
        m_status.store(static_cast<std::int32_t>(status));
        updateRecord(
            [&](ServerRecord& r) { r.LastSuccessful = static_cast<std::int32_t>(status); });
    });
}

void TimeQuery::run(std::stop_token stop) {
    // try_lock in slices rather than try_lock_for: the timed wait is invisible
    // to ThreadSanitizer, and the slices let a stop request end the wait.
    std::unique_lock lock(m_context.queryLock, std::defer_lock);
    std::mutex sliceMutex;
    std::condition_variable_any slice;
    while (!lock.try_lock()) {
        std::unique_lock sliceLock(sliceMutex);
        if (slice.wait_for(sliceLock, stop, LockSlice, [] { return false; }) ||
            stop.stop_requested()) {
            return;
        }
    }
    m_outsideRun.store(false);
    try {
        query(stop);
    } catch (...) {
        // A failure inside the query ends it silently; the lock is released below.
    }
    m_outsideRun.store(true);
}

void TimeQuery::noteStep(QueryStep step, bool passed, std::string detail) {
    m_trace.note(step, passed, std::move(detail), m_context.clock().tickCount());
}

void TimeQuery::query(std::stop_token stop) {
    Network& network = m_context.network();
    SystemClock& clock = m_context.clock();
    m_trace.start(clock.tickCount());

    std::uint32_t cachedAddress = 0;
    const bool counted = effect([&] {
        updateRecord([&](ServerRecord& r) {
            r.LastSuccessful = static_cast<std::int32_t>(QueryStatus::Unreachable);
            ++r.NumberOfAttempts;
            cachedAddress = r.IPAddress;
        });
        m_status.store(static_cast<std::int32_t>(QueryStatus::Unreachable));
        // The failure is taken back once a reply has been evaluated.
        m_context.driftStatistics.countAttempt();
    });
    if (!counted) {
        return;
    }

    // Resolve: a dotted address as it stands, else the name service, so that a
    // host that moved and every member of a pool are followed; the address of
    // the last reply only when the name cannot be resolved now.
    const auto endpoint = parseServerEndpoint(m_serverAddress);
    std::optional<Ipv4Address> address;
    std::string resolveDetail = "not a valid address";
    if (endpoint) {
        address = network.parseAddress(endpoint->host);
        resolveDetail = endpoint->host;
        if (!address) {
            const ResolveResult resolved = network.resolve(endpoint->host, stop);
            if (resolved.result == WaitResult::Cancelled) {
                return;
            }
            if (resolved.result == WaitResult::Ready) {
                address = resolved.address;
                resolveDetail = endpoint->host + " is " + formatAddress(*address);
            } else if (cachedAddress != 0) {
                address = cachedAddress;
                resolveDetail = endpoint->host + " not found; the last address " +
                                formatAddress(*address) + " is used";
            } else {
                resolveDetail = endpoint->host + " not found";
            }
        }
    }
    if (address && (*address == 0 || *address == 0xFFFFFFFFu)) {
        resolveDetail = formatAddress(*address) + " cannot be queried";
    }
    const bool resolvedOk = address && *address != 0 && *address != 0xFFFFFFFFu;
    noteStep(QueryStep::Resolve, resolvedOk, resolveDetail);
    if (!resolvedOk) {
        effect([&] {
            if (!m_serverName.empty() && !m_serverAddress.empty()) {
                m_context.setStatusText("Could not find %s (%s).", m_serverName.c_str(),
                                        m_serverAddress.c_str());
            }
        });
        return;
    }

    // The probe only marks the server; the exchange below decides.
    if (!probeHost(network, clock, *address, m_probeBudgetMs, stop)) {
        if (stop.stop_requested()) {
            return;
        }
        noteStep(QueryStep::Probe, false,
                 "no echo reply from " + formatAddress(*address) + "; the exchange goes on");
        setStatus(QueryStatus::Unresponsive);
    } else {
        noteStep(QueryStep::Probe, true, "echo reply from " + formatAddress(*address));
    }

    const std::string target = formatAddress(*address) + ':' + std::to_string(endpoint->port);
    const std::unique_ptr<UdpSocket> socket = network.openUdp();
    if (!socket || !socket->connect(*address, endpoint->port)) {
        noteStep(QueryStep::Send, false, "no socket to " + target);
        effect([&] {
            if (!m_serverName.empty() && !m_serverAddress.empty()) {
                m_context.setStatusText("Could not reach %s (%s).", m_serverName.c_str(),
                                        m_serverAddress.c_str());
            }
        });
        return;
    }

    // Exchange. The random transmit timestamp comes back as the originate
    // timestamp of the reply, which tells the reply from stray datagrams.
    const std::uint64_t nonce = randomNonce();
    const SntpPacket request = makeSntpRequest(nonce);
    std::array<std::byte, ReplyBufferSize> reply{};
    const std::uint32_t t0 = clock.tickCount();
    QueryStatus result = QueryStatus::Available;
    if (socket->send(request) < static_cast<long>(SntpPacketSize)) {
        result = QueryStatus::Unreachable;
        noteStep(QueryStep::Send, false, "the request to " + target + " could not be sent");
    } else {
        noteStep(QueryStep::Send, true, "48 bytes to " + target);
        for (;;) {
            // No limit of its own: the watcher's deadline ends a silent exchange.
            const ReceiveResult received = socket->receive(reply, std::nullopt, stop);
            if (received.result == WaitResult::Cancelled || stop.stop_requested()) {
                return;
            }
            if (received.result != WaitResult::Ready) {
                result = QueryStatus::Unresponsive;
                noteStep(QueryStep::Reply, false,
                         received.error.empty() ? std::string("no reply")
                                                : "no reply: " + received.error);
                break;
            }
            const ReplyVerdict verdict =
                judgeSntpReply(std::span{reply}.first(received.size), nonce);
            if (verdict == ReplyVerdict::NotOurs) {
                continue;
            }
            result = verdict == ReplyVerdict::Usable ? QueryStatus::Available
                                                     : QueryStatus::Unresponsive;
            const std::uint32_t roundTrip = clock.tickCount() - t0;
            noteStep(QueryStep::Reply, verdict == ReplyVerdict::Usable,
                     verdict == ReplyVerdict::Usable
                         ? "after " + std::to_string(roundTrip) + " ms"
                         : "a reply with no time in it (wrong mode or kiss-o'-death)");
            break;
        }
    }
    const std::uint32_t tickNow = clock.tickCount();
    setStatus(result);
    if (result != QueryStatus::Available) {
        return;
    }

    // Leap indicator 1 or 3, stratum 0 or 16 and up: the server says it is not
    // locked to its reference.
    if (isUnsynchronised(reply)) {
        setStatus(QueryStatus::Unlocked);
        bool ignoreQuality = false;
        updateRecord([&](ServerRecord& r) { ignoreQuality = r.IgnoreQuality != 0; });
        if (!ignoreQuality) {
            noteStep(QueryStep::Judgement, false,
                     "the server is not locked to its reference (see Ignore NTP Unlock Alarm)");
            return;
        }
    }

    correct(t0, tickNow, readBigEndian32(reply, sntp::Receive),
            readBigEndian32(reply, sntp::Receive + 4), *address, stop);
}

void TimeQuery::correct(std::uint32_t t0, std::uint32_t tickNow, std::uint32_t receiveSeconds,
                        std::uint32_t receiveFraction, Ipv4Address address, std::stop_token stop) {
    SystemClock& clock = m_context.clock();
    const CorrectionMeasurement measured = measureCorrection(
        t0, tickNow, clock.nowUtc(), receiveSeconds, receiveFraction, m_context.ntpEraStart);
    if (!measured.fitsRecords()) {
        // 68 years or more: no clock is that far off, the reply is unusable.
        setStatus(QueryStatus::Unresponsive);
        noteStep(QueryStep::Judgement, false, "a time 68 years or more away");
        return;
    }
    const std::string offset =
        "offset " + signedOffsetText(measured.offsetSeconds, measured.offsetMilliseconds,
                                     measured.localClockBehind);
    m_offsetSeconds.store(static_cast<std::int32_t>(measured.offsetSeconds));
    m_offsetMilliseconds.store(measured.offsetMilliseconds);
    m_localClockBehind.store(measured.localClockBehind);
    m_roundTripMs.store(measured.roundTripMs);
    m_replyEvaluated.store(true);

    const CorrectionCourse course =
        chooseCorrectionCourse(m_setClock, m_context.correctionLimit.load(), measured.offsetSeconds,
                               m_context.manualUpdate.load());
    switch (course) {
    case CorrectionCourse::MeasureOnly:
        m_handled.store(true);
        noteStep(QueryStep::Judgement, true, offset + ", measured only");
        break;
    case CorrectionCourse::Apply:
        if (setClock(measured.newTime, stop)) {
            effect([&] {
                m_handled.store(true);
                noteStep(QueryStep::Judgement, true, offset + ", the clock was set");
            });
        } else {
            effect([&] {
                noteStep(QueryStep::Judgement, false,
                         offset + ", the clock could not be set: " + clockSetError());
            });
        }
        break;
    case CorrectionCourse::Ask: {
        const std::uint32_t asked = clock.tickCount();
        m_promptOpen.store(true);
        const Answer answer = m_context.question().askWithDetail(
            LargeDriftTitle,
            largeDriftQuestion(measured.offsetSeconds, measured.offsetMilliseconds),
            largeDriftDetail(m_serverName, m_serverAddress, measured.localClockBehind), stop);
        if (stop.stop_requested()) {
            return; // withdrawn: the answer has no effect
        }
        if (answer == Answer::Yes) {
            // The clock went on while the question stood open.
            const auto open = std::chrono::milliseconds{clock.tickCount() - asked};
            if (setClock(measured.newTime + open, stop)) {
                effect([&] {
                    m_handled.store(true);
                    noteStep(QueryStep::Judgement, true, offset + ", set as you agreed");
                    m_context.manualUpdate.store(false);
                    m_context.postEvent("User over-ride on max time correction with %s.%s",
                                        m_serverName.c_str(), m_context.dryRun ? " (dry run)" : "");
                });
            }
        } else {
            setStatus(QueryStatus::TooMuchDrift);
            noteStep(QueryStep::Judgement, false, offset + ", over the limit and refused");
            effect([&] {
                m_context.postEvent("Max Time correction exceeded from %s.", m_serverName.c_str());
            });
        }
        m_promptOpen.store(false);
        break;
    }
    case CorrectionCourse::Refuse:
        setStatus(QueryStatus::TooMuchDrift);
        noteStep(QueryStep::Judgement, false,
                 offset + ", over the limit of " +
                     std::to_string(m_context.correctionLimit.load()) + " s");
        break;
    }

    // The reply counts whatever became of the correction.
    effect([&] {
        m_context.driftStatistics.takeBackFailure();
        updateRecord([&](ServerRecord& r) {
            ++r.NumberOfSuccess;
            r.IPAddress = address;
        });
        m_context.driftStatistics.addCorrection(
            measured.correctionTime, static_cast<std::int32_t>(measured.offsetSeconds),
            measured.offsetMilliseconds, !measured.localClockBehind);
    });
}

bool TimeQuery::setClock(UtcTime time, std::stop_token stop) {
    if (stop.stop_requested()) {
        return false;
    }
    SystemClock& clock = m_context.clock();
    // Only an update the user started may bring up a password dialog.
    ClockSetRequest request{m_userStarted || m_context.manualUpdate.load() ||
                                m_context.passwordDialogAllowed.load(),
                            stop};
    const std::uint32_t started = clock.tickCount();
    // A password dialog may stand open: the watcher gives the attempt more time.
    if (request.interactive) {
        m_promptOpen.store(true);
    }
    ClockSetResult result = clock.setUtc(time, request);
    if (result.outcome == ClockSetOutcome::AutomaticSyncOn && !stop.stop_requested() &&
        !m_context.systemSyncQuestionAsked.exchange(true)) {
        m_promptOpen.store(true);
        if (m_context.question().ask(SystemSyncTitle, SystemSyncQuestion, stop) == Answer::Yes &&
            !stop.stop_requested()) {
            // The user asked for it, so the system may ask for a password.
            request.interactive = true;
            const ClockSetResult off = clock.disableAutomaticSync(request);
            if (off.set()) {
                effect([&] {
                    m_context.postEvent(
                        "The system's automatic time synchronisation was switched off.");
                });
                // The clock went on while the question stood open.
                const auto open = std::chrono::milliseconds{clock.tickCount() - started};
                result = clock.setUtc(time + open, request);
            } else if (off.outcome != ClockSetOutcome::Failed) {
                result = off;
            }
        }
    }
    m_promptOpen.store(false);
    if (stop.stop_requested()) {
        return false; // withdrawn: nothing more is told
    }
    if (result.set()) {
        return true;
    }
    const std::string status = clockSetStatusText(result);
    {
        std::lock_guard lock(m_errorMutex);
        // The system's own words where it gave a reason; the plain refusal otherwise.
        const bool systemError = result.outcome == ClockSetOutcome::Failed ||
                                 result.outcome == ClockSetOutcome::TimeRejected;
        m_clockSetError = systemError && !result.detail.empty() ? result.detail : status;
        m_clockSetMessage = status;
    }
    m_clockSetTimeRejected.store(result.outcome == ClockSetOutcome::TimeRejected);
    effect([&] {
        m_context.setStatusText("%s", status.c_str());
        if (result.outcome == ClockSetOutcome::Failed ||
            result.outcome == ClockSetOutcome::TimeRejected) {
            m_context.postEvent("Could not set the clock from %s: %s.", m_serverName.c_str(),
                                result.detail.c_str());
        } else {
            m_context.postEvent("%s", clockSetRefusalText(result).c_str());
        }
    });
    return false;
}

} // namespace quorvex
