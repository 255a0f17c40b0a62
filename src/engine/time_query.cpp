#include "engine/time_query.h"

#include "engine/clock_correction.h"
#include "engine/engine_context.h"
#include "engine/nts/nts_ntp_client.h"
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
// What an attempt may take when its owner did not say: a server's default timeout.
constexpr std::chrono::milliseconds DefaultAttemptDeadline = 10s;
// How often a query waiting for queryLock looks for a stop request.
constexpr auto LockSlice = 2ms;
// How long before the owner's deadline the query ends its own waits, so that
// it still tells why it failed: at most this, and at most a tenth of the
// attempt.
constexpr std::chrono::milliseconds TellingMargin = 100ms;
// Leap 0, version 4, mode 3: NTS extension fields are NTPv4 only.
constexpr std::uint8_t NtsFirstByte = 0x23;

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

// "10.0.0.1" or "2001:db8::1, 10.0.0.1".
std::string addressList(const std::vector<IpAddress>& addresses) {
    std::string text;
    for (const IpAddress& address : addresses) {
        text += (text.empty() ? "" : ", ") + address.toString();
    }
    return text;
}

} // namespace

std::optional<ServerEndpoint> parseServerEndpoint(const std::string& address) {
    ServerEndpoint endpoint;
    std::string_view portText;
    if (address.starts_with('[')) {
        // "[v6]" or "[v6]:port": the brackets keep the port apart from the
        // address's own colons.
        const auto close = address.find(']');
        if (close == std::string::npos) {
            return std::nullopt;
        }
        endpoint.host = address.substr(1, close - 1);
        // IPv6 text only (an IPv4-mapped one included), never "[10.0.0.1]".
        if (endpoint.host.find(':') == std::string::npos || !IpAddress::parse(endpoint.host)) {
            return std::nullopt;
        }
        const std::string_view rest = std::string_view(address).substr(close + 1);
        if (rest.empty()) {
            return endpoint;
        }
        if (!rest.starts_with(':')) {
            return std::nullopt;
        }
        portText = rest.substr(1);
    } else {
        const auto colon = address.rfind(':');
        if (colon == std::string::npos) {
            endpoint.host = address;
            return endpoint;
        }
        if (address.find(':') != colon) {
            // Two colons or more: an IPv6 literal, which has no room for a port.
            if (!IpAddress::parse(address)) {
                return std::nullopt;
            }
            endpoint.host = address;
            return endpoint;
        }
        endpoint.host = address.substr(0, colon);
        portText = std::string_view(address).substr(colon + 1);
    }
    const char* first = portText.data();
    const char* last = portText.data() + portText.size();
    unsigned port = 0;
    const auto [end, error] = std::from_chars(first, last, port);
    if (first == last || error != std::errc{} || end != last || port < 1 || port > 65535) {
        return std::nullopt;
    }
    endpoint.port = static_cast<std::uint16_t>(port);
    return endpoint;
}

TimeQuery::TimeQuery(EngineContext& context, std::string serverName, std::string serverAddress,
                     bool setClock, bool userStarted)
    : m_context(context), m_serverName(std::move(serverName)),
      m_serverAddress(std::move(serverAddress)), m_setClock(setClock), m_userStarted(userStarted),
      m_probeBudgetMs(ProbeBudgetMs), m_effectBarrier(stopToken(), EffectBarrier{this}) {}

void TimeQuery::setAttemptDeadline(std::chrono::milliseconds deadline) {
    m_attemptDeadline = deadline;
    const auto half = std::max<std::int64_t>(deadline.count(), 0) / 2;
    m_probeBudgetMs = static_cast<std::uint32_t>(std::min<std::int64_t>(half, ProbeBudgetMs));
}

TimeQuery::~TimeQuery() {
    stop();
    report();
}

void TimeQuery::start() {
    m_startTick.store(m_context.clock().tickCount());
    resume();
}

std::int64_t TimeQuery::ownDeadlineMs() const {
    const std::int64_t deadline =
        std::max<std::int64_t>(m_attemptDeadline.value_or(DefaultAttemptDeadline).count(), 0);
    return deadline - std::min<std::int64_t>(TellingMargin.count(), deadline / 10);
}

void TimeQuery::tellNtsFailure() {
    const auto failure = static_cast<nts::NtsFailure>(m_ntsFailure.load());
    if (failure == nts::NtsFailure::None || m_ntsFailureTold.exchange(true)) {
        return;
    }
    const std::string reason = nts::ntsFailureText(failure);
    m_context.setStatusText("%s: %s.", m_serverName.c_str(), reason.c_str());
    m_context.postEvent("%s: %s", m_serverName.c_str(), reason.c_str());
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
    // Ended by its owner before it could tell why NTS failed. A key exchange
    // still running is a time-out only when the attempt's time is up; the
    // owner may have given up for another reason.
    if (ntsFailure() != nts::NtsFailure::Timeout ||
        static_cast<std::int64_t>(m_context.clock().tickCount() - m_startTick.load()) >=
            ownDeadlineMs()) {
        tellNtsFailure();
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

std::vector<IpAddress> TimeQuery::candidateAddresses(const std::string& host,
                                                     const ServerRecord& cached, bool& cancelled,
                                                     std::string& detail, std::stop_token stop) {
    // An address literal as it stands, else the name service, so that a host
    // that moved and every member of a pool are followed; the addresses of
    // the last replies only when the name cannot be resolved now.
    if (const auto literal = IpAddress::parse(host)) {
        detail = literal->toString();
        return {*literal};
    }
    const ResolveResult resolved = m_context.network().resolve(host, stop);
    if (resolved.result == WaitResult::Cancelled) {
        cancelled = true;
        return {};
    }
    if (resolved.result == WaitResult::Ready) {
        detail = host + " is " + addressList(resolved.addresses);
        return resolved.addresses;
    }
    std::vector<IpAddress> fallback;
    if (cached.IPAddress != 0) {
        fallback.push_back(IpAddress::fromV4(cached.IPAddress));
    }
    if (const auto v6 = IpAddress::parse(cached.IPv6Address); v6 && v6->isV6()) {
        // The one that worked last goes first.
        fallback.insert(cached.IPv6First != 0 ? fallback.begin() : fallback.end(), *v6);
    }
    detail = host + " not found";
    if (fallback.size() == 1) {
        detail += "; the last address " + addressList(fallback) + " is used";
    } else if (!fallback.empty()) {
        detail += "; the last addresses " + addressList(fallback) + " are used";
    }
    return fallback;
}

void TimeQuery::query(std::stop_token stop) {
    Network& network = m_context.network();
    SystemClock& clock = m_context.clock();
    const std::uint32_t started = clock.tickCount();
    m_trace.start(started);

    ServerRecord cached; // only its address caches and NTS settings are read
    const bool counted = effect([&] {
        updateRecord([&](ServerRecord& r) {
            r.LastSuccessful = static_cast<std::int32_t>(QueryStatus::Unreachable);
            ++r.NumberOfAttempts;
            cached = r;
        });
        m_status.store(static_cast<std::int32_t>(QueryStatus::Unreachable));
        // The failure is taken back once a reply has been evaluated.
        m_context.driftStatistics.countAttempt();
    });
    if (!counted) {
        return;
    }

    const auto endpoint = parseServerEndpoint(m_serverAddress);
    std::vector<IpAddress> candidates;
    std::string resolveDetail = "not a valid address";
    if (endpoint) {
        bool cancelled = false;
        candidates = candidateAddresses(endpoint->host, cached, cancelled, resolveDetail, stop);
        if (cancelled) {
            return;
        }
    }
    if (!candidates.empty() && std::ranges::all_of(candidates, &IpAddress::unusable)) {
        resolveDetail = addressList(candidates) + " cannot be queried";
    }
    std::erase_if(candidates, [](const IpAddress& a) { return a.unusable(); });
    noteStep(QueryStep::Resolve, !candidates.empty(), resolveDetail);
    if (candidates.empty()) {
        effect([&] {
            if (!m_serverName.empty() && !m_serverAddress.empty()) {
                m_context.setStatusText("Could not find %s (%s).", m_serverName.c_str(),
                                        m_serverAddress.c_str());
            }
        });
        return;
    }

    // Each address of a name gets an equal share of what is left of the
    // attempt; the last one has no limit of its own, the watcher's deadline
    // ends it. An address that cannot be reached or does not answer within its
    // share gives way to the next.
    // From start(), where the owner's deadline runs from, not from here: the
    // wait for queryLock counts too.
    const std::uint32_t anchor = m_startTick.load();
    const std::int64_t deadlineMs = ownDeadlineMs();
    const auto timeLeft = [&clock, anchor, deadlineMs] {
        return deadlineMs - static_cast<std::int64_t>(clock.tickCount() - anchor);
    };
    const std::uint64_t nonce = randomNonce();
    SntpPacket header = makeSntpRequest(nonce);
    // With NTS on, every reply must prove itself: there is no way back to
    // unauthenticated time.
    std::optional<nts::NtsNtpClient> nts;
    nts::NtsFailure ntsFailure = nts::NtsFailure::None;
    // Kept where report() finds it too, should the owner end the query first.
    const auto noteNtsFailure = [&](nts::NtsFailure failure) {
        ntsFailure = failure;
        m_ntsFailure.store(static_cast<int>(failure));
    };
    if (cached.NTS != 0) {
        header[0] = std::byte{NtsFirstByte};
        nts.emplace(network,
                    nts::NtsSettings{endpoint->host, static_cast<std::uint16_t>(cached.NtsKePort),
                                     cached.NtsCaFile, m_context.ntsStateFolder, m_serverName});
    }
    // The cookies of an authentic reply, kept only once the reply has been
    // measured: writing them to disk must not count as part of the offset.
    std::optional<std::vector<std::vector<std::byte>>> freshCookies;
    std::vector<std::byte> reply(ReplyBufferSize);
    std::uint32_t t0 = 0;
    QueryStatus result = QueryStatus::Unreachable;
    IpAddress used;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const IpAddress& address = candidates[i];
        const bool last = i + 1 == candidates.size();
        const std::int64_t elapsed = clock.tickCount() - anchor;
        const auto share =
            static_cast<std::uint32_t>(std::max<std::int64_t>(deadlineMs - elapsed, 0) /
                                       static_cast<std::int64_t>(candidates.size() - i));
        const std::uint32_t shareEnd = clock.tickCount() + share;

        // The probe only marks the server; the exchange below decides.
        if (!probeHost(network, clock, address, std::min(m_probeBudgetMs, share / 2), stop)) {
            if (stop.stop_requested()) {
                return;
            }
            noteStep(QueryStep::Probe, false,
                     "no echo reply from " + address.toString() + "; the exchange goes on");
            setStatus(QueryStatus::Unresponsive);
        } else {
            noteStep(QueryStep::Probe, true, "echo reply from " + address.toString());
        }

        IpAddress peer = address;
        std::uint16_t peerPort = endpoint->port;
        std::vector<std::byte> request(header.begin(), header.end());
        if (nts) {
            // Until the key exchange is over, an end from outside is its time-out;
            // from here on the server has not answered as it should.
            const nts::NtsFailure before = ntsFailure;
            noteNtsFailure(nts::NtsFailure::Timeout);
            setStatus(QueryStatus::Unresponsive);
            const nts::NtsPrepared prepared = nts->prepare(address, timeLeft, stop);
            if (prepared.cancelled || stop.stop_requested()) {
                return;
            }
            noteNtsFailure(before);
            const std::string exchange = "NTS key exchange with " + address.toString() + ':' +
                                         std::to_string(cached.NtsKePort);
            if (prepared.failure != nts::NtsFailure::None) {
                noteNtsFailure(prepared.failure);
                result = QueryStatus::Unresponsive;
                noteStep(QueryStep::Send, false,
                         exchange + ": " + nts::ntsFailureText(prepared.failure) +
                             (prepared.detail.empty() ? "" : " (" + prepared.detail + ")"));
                // A server that refused us by its certificate does so at every address.
                if (prepared.failure == nts::NtsFailure::NotTrusted ||
                    prepared.failure == nts::NtsFailure::NameMismatch) {
                    break;
                }
                continue;
            }
            if (prepared.exchanged) {
                noteStep(QueryStep::Send, true,
                         exchange + ": " + std::to_string(nts->cookiesLeft()) + " cookies");
            }
            const auto ntpAddress = nts->ntpAddress(address, stop);
            if (!ntpAddress) {
                noteNtsFailure(nts::NtsFailure::KeyExchange);
                result = QueryStatus::Unresponsive;
                noteStep(QueryStep::Send, false,
                         "the NTP server the key exchange named is not found");
                continue;
            }
            peer = *ntpAddress;
            if (nts->ntpPort() != 0) {
                peerPort = nts->ntpPort();
            }
            request = nts->makeRequest(header);
            if (request.empty()) {
                noteNtsFailure(nts::NtsFailure::CookieTooLarge);
                result = QueryStatus::Unresponsive;
                noteStep(QueryStep::Send, false,
                         "no kept NTS cookie fits a request into one datagram; the next "
                         "attempt exchanges keys anew");
                continue;
            }
        }

        const std::string target = (peer.isV6() ? '[' + peer.toString() + ']' : peer.toString()) +
                                   ':' + std::to_string(peerPort);
        const std::unique_ptr<UdpSocket> socket = network.openUdp();
        if (!socket || !socket->connect(peer, peerPort)) {
            noteStep(QueryStep::Send, false, "no socket to " + target);
            if (!last) {
                continue; // no route to this family, say
            }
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
        t0 = clock.tickCount();
        result = QueryStatus::Available;
        bool forged = false;
        // An NTS NAK is not authenticated: it only counts when no authentic
        // reply follows before the wait is over.
        bool nak = false;
        if (socket->send(request) < static_cast<long>(request.size())) {
            result = QueryStatus::Unreachable;
            noteStep(QueryStep::Send, false, "the request to " + target + " could not be sent");
        } else {
            noteStep(QueryStep::Send, true, std::to_string(request.size()) + " bytes to " + target);
            for (;;) {
                std::optional<std::chrono::milliseconds> wait;
                if (!last) {
                    const auto left = static_cast<std::int32_t>(shareEnd - clock.tickCount());
                    wait = std::chrono::milliseconds{std::max(left, 0)};
                } else if (nts) {
                    // The attempt itself must end here, so that a forged reply
                    // that kept it waiting is told.
                    wait = std::chrono::milliseconds{std::max<std::int64_t>(timeLeft(), 0)};
                }
                const ReceiveResult received = socket->receive(reply, wait, stop);
                if (received.result == WaitResult::Cancelled || stop.stop_requested()) {
                    return;
                }
                if (received.result != WaitResult::Ready) {
                    result = QueryStatus::Unresponsive;
                    if (nak) {
                        // The server no longer knows our cookies: the next
                        // attempt exchanges keys anew.
                        nts->forget();
                        noteNtsFailure(nts::NtsFailure::Nak);
                    } else if (forged) {
                        noteNtsFailure(nts::NtsFailure::Authentication);
                    }
                    noteStep(QueryStep::Reply, false,
                             nak      ? "NTS NAK and no authentic reply: the server no longer "
                                        "knows our cookies"
                             : forged ? "only replies that failed authentication"
                             : received.error.empty() ? std::string("no reply")
                                                      : "no reply: " + received.error);
                    break;
                }
                const auto datagram = std::span{reply}.first(received.size);
                std::vector<std::vector<std::byte>> cookies;
                if (nts) {
                    nts::NtsReplyCheck check = nts->check(datagram);
                    // An answer to our request with its NTS fields gone is as
                    // good as forged. Anyone on the path can send a forged
                    // reply or a NAK; the real reply may follow.
                    const bool stripped = check.verdict == nts::NtsReplyVerdict::NotOurs &&
                                          judgeSntpReply(datagram, nonce) != ReplyVerdict::NotOurs;
                    if (check.verdict == nts::NtsReplyVerdict::Forged || stripped) {
                        forged = true;
                        noteNtsFailure(nak ? nts::NtsFailure::Nak
                                           : nts::NtsFailure::Authentication);
                        continue;
                    }
                    if (check.verdict == nts::NtsReplyVerdict::Nak) {
                        nak = true;
                        noteNtsFailure(nts::NtsFailure::Nak);
                        continue;
                    }
                    if (check.verdict == nts::NtsReplyVerdict::NotOurs) {
                        continue;
                    }
                    // The server's own word: whatever came before was not.
                    noteNtsFailure(nts::NtsFailure::None);
                    cookies = std::move(check.cookies);
                }
                const ReplyVerdict verdict = judgeSntpReply(datagram, nonce);
                if (verdict == ReplyVerdict::NotOurs) {
                    continue;
                }
                if (nts) {
                    freshCookies = std::move(cookies);
                }
                result = verdict == ReplyVerdict::Usable ? QueryStatus::Available
                                                         : QueryStatus::Unresponsive;
                const std::uint32_t roundTrip = clock.tickCount() - t0;
                noteStep(QueryStep::Reply, verdict == ReplyVerdict::Usable,
                         verdict == ReplyVerdict::Usable
                             ? "after " + std::to_string(roundTrip) + " ms" +
                                   (nts ? ", authenticated" : "")
                             : std::string("a reply unfit to use: ") +
                                   replyFaultText(sntpReplyFault(datagram)));
                break;
            }
        }
        if (result == QueryStatus::Available) {
            used = address;
            noteNtsFailure(nts::NtsFailure::None);
            break;
        }
    }
    if (ntsFailure != nts::NtsFailure::None) {
        effect([&] { tellNtsFailure(); });
    }
    const std::uint32_t tickNow = clock.tickCount();
    // After the correction has read the clock, whichever way the query ends.
    struct KeepCookies {
        std::optional<nts::NtsNtpClient>& nts;
        std::optional<std::vector<std::vector<std::byte>>>& cookies;
        ~KeepCookies() {
            if (cookies) {
                nts->accept(std::move(*cookies));
            }
        }
    } keepCookies{nts, freshCookies};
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
            readBigEndian32(reply, sntp::Receive + 4), used, stop);
}

void TimeQuery::correct(std::uint32_t t0, std::uint32_t tickNow, std::uint32_t receiveSeconds,
                        std::uint32_t receiveFraction, const IpAddress& address,
                        std::stop_token stop) {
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
            // Each cache keeps the last address of its family that answered;
            // the flag remembers which family answered last.
            if (address.isV6()) {
                r.IPv6Address = address.toString();
                r.IPv6First = 1;
            } else {
                r.IPAddress = address.v4();
                r.IPv6First = 0;
            }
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
    // Entered before the set, so that the jump it makes is never taken for
    // someone else's; closed with what it moved the clock, µs.
    m_context.clockSteps.open();
    std::int64_t stepUs = (time - clock.nowUtc()).count();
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
                stepUs = (time + open - clock.nowUtc()).count();
                result = clock.setUtc(time + open, request);
            } else if (off.outcome != ClockSetOutcome::Failed) {
                result = off;
            }
        }
    }
    m_promptOpen.store(false);
    m_context.clockSteps.close(result.set() ? stepUs : 0);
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
