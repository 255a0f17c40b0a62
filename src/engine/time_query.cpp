#include "engine/time_query.h"

#include "engine/clock_discipline.h"
#include "engine/engine_context.h"
#include "engine/nts/nts_ntp_client.h"
#include "engine/reachability_probe.h"
#include "engine/status_formats.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>
#include <random>

namespace quorvex {

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

// The probe beside the first request may take this long, milliseconds, and
// at most the address's share of the attempt.
constexpr std::uint32_t ProbeBudgetMs = 5000;
// What an attempt may take when its owner did not say: a server's default timeout.
constexpr milliseconds DefaultAttemptDeadline = 10s;
// How long before the owner's deadline the query ends its own waits, so that
// it still tells why it failed: at most this, and at most a tenth of the
// attempt.
constexpr microseconds TellingMargin = 100ms;
// After a usable reply, the next exchange of the burst may take this many
// times the smallest delay so far, but never less than BurstWaitFloor: a
// server that has answered once answers a burst at once, or not at all
// (rate limits), and the attempt must not wait for it.
constexpr std::int64_t BurstWaitFactor = 4;
constexpr microseconds BurstWaitFloor = 20ms;
// No further request of a burst goes out this long after the first one.
constexpr microseconds BurstSpan = 1s;
// Where the reply holds the server's root delay and root dispersion.
constexpr std::size_t RootDelayOffset = 4;
constexpr std::size_t RootDispersionOffset = 8;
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

std::string delayText(nanoseconds delay) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f ms", static_cast<double>(delay.count()) / 1e6);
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
      m_attemptDeadline(DefaultAttemptDeadline) {}

TimeQuery::~TimeQuery() {
    // A task still under way is withdrawn and joined first, while the NTS
    // state and the clock it may use still exist.
    m_task.reset();
    m_question.reset();
    if (m_promptOpen) {
        m_promptOpen = false;
    }
    report();
}

void TimeQuery::setAttemptDeadline(milliseconds deadline) {
    m_attemptDeadline = std::max(deadline, 0ms);
}

EventLoop& TimeQuery::loop() const {
    return m_context.loop();
}

std::int64_t TimeQuery::ownDeadlineUs() const {
    const std::int64_t deadline = duration_cast<microseconds>(m_attemptDeadline).count();
    return deadline - std::min<std::int64_t>(TellingMargin.count(), deadline / 10);
}

std::int64_t TimeQuery::timeLeftUs() const {
    return ownDeadlineUs() - (loop().nowUs() - m_startUs);
}

void TimeQuery::tellNtsFailure() {
    if (m_ntsFailure == nts::NtsFailure::None || m_ntsFailureTold) {
        return;
    }
    m_ntsFailureTold = true;
    const std::string reason = nts::ntsFailureText(m_ntsFailure);
    m_context.setStatusText(status_formats::NtsFailure, m_serverName.c_str(), reason.c_str());
    m_context.postEvent("%s: %s", m_serverName.c_str(), reason.c_str());
}

void TimeQuery::start() {
    if (m_phase != Phase::Idle) {
        return;
    }
    m_phase = Phase::Waiting;
    m_startUs = loop().nowUs();
    m_trace.start(m_context.clock().tickCount());
    m_deadlineTimer = loop().addTimer(microseconds{ownDeadlineUs()},
                                      [this] { guarded([this] { deadlinePassed(); }); });
    m_slot = m_context.querySlot.claim([this] { guarded([this] { begin(); }); });
}

void TimeQuery::report() {
    if (m_reported) {
        return;
    }
    m_reported = true;
    // Ended by its owner before it could tell why NTS failed. A key exchange
    // still running is a time-out only when the attempt's time is up; the
    // owner may have given up for another reason.
    if (m_ntsFailure != nts::NtsFailure::Timeout ||
        (m_phase != Phase::Idle && loop().nowUs() - m_startUs >= ownDeadlineUs())) {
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
        if (m_clockSetError.empty()) {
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
    m_status = status;
    updateRecord([&](ServerRecord& r) { r.LastSuccessful = static_cast<std::int32_t>(status); });
}

void TimeQuery::noteStep(QueryStep step, bool passed, std::string detail) {
    m_trace.note(step, passed, std::move(detail), m_context.clock().tickCount());
}

void TimeQuery::finish() {
    if (m_done) {
        return;
    }
    m_done = true;
    m_phase = Phase::Done;
    // Nothing is left to wait for; the slot goes to the next query.
    m_deadlineTimer.reset();
    m_shareTimer.reset();
    m_burstTimer.reset();
    retire(std::move(m_probe));
    retire(std::move(m_socket));
    m_lookup.reset();
    m_slot.reset();
    if (m_finished) {
        m_finishTimer = loop().addTimer(0us, [this] {
            // A copy: the owner may destroy the query inside it.
            const auto handler = m_finished;
            handler();
        });
    }
}

void TimeQuery::failedInside(const std::string& what) {
    // Told, never swallowed: the attempt ends as it stands.
    m_context.postEvent("%s: the query failed: %s", m_serverName.c_str(), what.c_str());
    finish();
}

template <typename F> void TimeQuery::guarded(F&& f) {
    try {
        f();
    } catch (const std::exception& error) {
        failedInside(error.what());
    }
}

void TimeQuery::retire(std::shared_ptr<void> thing) {
    if (!thing) {
        return;
    }
    m_retired.push_back(std::move(thing));
    if (!m_retireTimer) {
        m_retireTimer = loop().addTimer(0us, [this] {
            m_retireTimer.reset();
            m_retired.clear();
        });
    }
}

void TimeQuery::openPrompt() {
    m_promptOpen = true;
    if (m_promptOpened) {
        m_promptOpened();
    }
}

void TimeQuery::begin() {
    m_phase = Phase::Resolving;
    const bool counted = updateRecord([&](ServerRecord& r) {
        r.LastSuccessful = static_cast<std::int32_t>(QueryStatus::Unreachable);
        ++r.NumberOfAttempts;
        m_cached = r;
    });
    (void)counted;
    m_status = QueryStatus::Unreachable;
    // The failure is taken back once a reply has been evaluated.
    m_context.driftStatistics.countAttempt();

    const auto endpoint = parseServerEndpoint(m_serverAddress);
    if (!endpoint) {
        resolved(ResolveResult{WaitResult::Failed, {}});
        return;
    }
    m_port = endpoint->port;
    m_lookup = m_context.network().resolveAsync(
        endpoint->host, [this](ResolveResult result) { guarded([&] { resolved(result); }); });
    if (!m_lookup) {
        resolved(ResolveResult{WaitResult::Failed, {}});
    }
}

void TimeQuery::resolved(const ResolveResult& result) {
    m_lookup.reset();
    const auto endpoint = parseServerEndpoint(m_serverAddress);
    std::string detail = "not a valid address";
    std::vector<IpAddress> candidates;
    if (endpoint) {
        // An address literal as it stands, else the name service, so that a
        // host that moved and every member of a pool are followed; the
        // addresses of the last replies only when the name cannot be resolved now.
        if (const auto literal = IpAddress::parse(endpoint->host)) {
            candidates = {*literal};
            detail = literal->toString();
        } else if (result.result == WaitResult::Ready) {
            candidates = result.addresses;
            detail = endpoint->host + " is " + addressList(candidates);
        } else {
            if (m_cached.IPAddress != 0) {
                candidates.push_back(IpAddress::fromV4(m_cached.IPAddress));
            }
            if (const auto v6 = IpAddress::parse(m_cached.IPv6Address); v6 && v6->isV6()) {
                // The one that worked last goes first.
                candidates.insert(m_cached.IPv6First != 0 ? candidates.begin() : candidates.end(),
                                  *v6);
            }
            detail = endpoint->host + " not found";
            if (candidates.size() == 1) {
                detail += "; the last address " + addressList(candidates) + " is used";
            } else if (!candidates.empty()) {
                detail += "; the last addresses " + addressList(candidates) + " are used";
            }
        }
    }
    if (!candidates.empty() && std::ranges::all_of(candidates, &IpAddress::unusable)) {
        detail = addressList(candidates) + " cannot be queried";
    }
    std::erase_if(candidates, [](const IpAddress& a) { return a.unusable(); });
    noteStep(QueryStep::Resolve, !candidates.empty(), detail);
    if (candidates.empty()) {
        if (!m_serverName.empty() && !m_serverAddress.empty()) {
            m_context.setStatusText(status_formats::NotFound, m_serverName.c_str(),
                                    m_serverAddress.c_str());
        }
        finish();
        return;
    }
    m_candidates = std::move(candidates);
    m_index = 0;
    if (m_cached.NTS != 0) {
        m_nts = std::make_unique<nts::NtsNtpClient>(
            m_context.network(),
            nts::NtsSettings{endpoint->host, static_cast<std::uint16_t>(m_cached.NtsKePort),
                             m_cached.NtsCaFile, m_context.ntsStateFolder, m_serverName});
    }
    tryAddress();
}

void TimeQuery::tryAddress() {
    if (m_index >= m_candidates.size()) {
        addressesExhausted();
        return;
    }
    m_phase = Phase::Preparing;
    m_requestsSent = 0;
    const IpAddress address = m_candidates[m_index];
    const bool last = m_index + 1 == m_candidates.size();
    // Each address of a name gets an equal share of what is left of the
    // attempt; an address that cannot be reached or does not answer within
    // its share gives way to the next. The last one ends at the deadline.
    const std::int64_t left = std::max<std::int64_t>(timeLeftUs(), 0);
    const std::int64_t share = left / static_cast<std::int64_t>(m_candidates.size() - m_index);
    if (!last) {
        m_shareTimer =
            loop().addTimer(microseconds{share}, [this] { guarded([this] { shareEnded(); }); });
    }
    // The probe runs beside the exchange and only marks the server.
    const auto budgetMs =
        static_cast<std::uint32_t>(std::min<std::int64_t>(ProbeBudgetMs, share / 1000));
    m_probe = std::make_unique<ReachabilityProbe>(
        m_context.network(), loop(), m_context.clock(), address, budgetMs,
        [this](bool replied) { guarded([&] { probeEnded(replied); }); });
    m_peer = address;
    m_peerPort = m_port;
    if (!m_nts) {
        openExchange();
        return;
    }
    // Until the key exchange is over, an end from outside is its time-out;
    // from then on the server has not answered as it should.
    const nts::NtsFailure before = m_ntsFailure;
    m_ntsFailure = nts::NtsFailure::Timeout;
    setStatus(QueryStatus::Unresponsive);
    // The key exchange speaks TLS over TCP and may wait; it runs beside the loop.
    const std::int64_t deadlineUs = loop().nowUs() + left;
    EventLoop& eventLoop = loop();
    m_task = std::make_unique<BackgroundTask>(
        loop(),
        [this, address, deadlineUs, before, &eventLoop](std::stop_token stop) {
            const auto timeLeft = [&eventLoop, deadlineUs] {
                return (deadlineUs - eventLoop.nowUs()) / 1000;
            };
            auto prepared =
                std::make_shared<nts::NtsPrepared>(m_nts->prepare(address, timeLeft, stop));
            std::optional<IpAddress> ntpAddress;
            if (!prepared->cancelled && prepared->failure == nts::NtsFailure::None) {
                ntpAddress = m_nts->ntpAddress(address, stop);
            }
            return BackgroundTask::Completion([this, prepared, ntpAddress, before] {
                retire(std::move(m_task));
                m_ntsFailure = before;
                guarded([&] { ntsPrepared(*prepared, ntpAddress); });
            });
        },
        [this](const std::string& what) { failedInside(what); });
}

void TimeQuery::ntsPrepared(const nts::NtsPrepared& prepared,
                            const std::optional<IpAddress>& ntpAddress) {
    {
        {
            const std::string exchange = "NTS key exchange with " + m_peer.toString() + ':' +
                                         std::to_string(m_cached.NtsKePort);
            if (prepared.cancelled) {
                return;
            }
            if (prepared.failure != nts::NtsFailure::None) {
                m_ntsFailure = prepared.failure;
                m_status = QueryStatus::Unresponsive;
                noteStep(QueryStep::Send, false,
                         exchange + ": " + nts::ntsFailureText(prepared.failure) +
                             (prepared.detail.empty() ? "" : " (" + prepared.detail + ")"));
                // A server that refused us by its certificate does so at every address.
                if (prepared.failure == nts::NtsFailure::NotTrusted ||
                    prepared.failure == nts::NtsFailure::NameMismatch) {
                    m_index = m_candidates.size();
                }
                nextAddress();
                return;
            }
            if (prepared.exchanged) {
                noteStep(QueryStep::Send, true,
                         exchange + ": " + std::to_string(m_nts->cookiesLeft()) + " cookies");
            }
            if (!ntpAddress) {
                m_ntsFailure = nts::NtsFailure::KeyExchange;
                m_status = QueryStatus::Unresponsive;
                noteStep(QueryStep::Send, false,
                         "the NTP server the key exchange named is not found");
                nextAddress();
                return;
            }
            m_peer = *ntpAddress;
            if (m_nts->ntpPort() != 0) {
                m_peerPort = m_nts->ntpPort();
            }
            openExchange();
        }
    }
}

void TimeQuery::nextAddress() {
    m_shareTimer.reset();
    m_burstTimer.reset();
    retire(std::move(m_probe));
    retire(std::move(m_socket));
    retire(std::move(m_task));
    ++m_index;
    tryAddress();
}

void TimeQuery::openExchange() {
    m_phase = Phase::Exchanging;
    m_target = (m_peer.isV6() ? '[' + m_peer.toString() + ']' : m_peer.toString()) + ':' +
               std::to_string(m_peerPort);
    m_socket = m_context.network().openUdp();
    if (!m_socket || !m_socket->connect(m_peer, m_peerPort)) {
        m_socket.reset();
        noteStep(QueryStep::Send, false, "no socket to " + m_target);
        if (m_index + 1 < m_candidates.size()) {
            nextAddress(); // no route to this family, say
            return;
        }
        if (!m_serverName.empty() && !m_serverAddress.empty()) {
            m_context.setStatusText(status_formats::NotReached, m_serverName.c_str(),
                                    m_serverAddress.c_str());
        }
        finish();
        return;
    }
    m_socket->startReceiving(
        [this](const ReceivedDatagram& datagram) { guarded([&] { received(datagram); }); },
        [](const std::string&) {
            // An ICMP error is no answer; the wait goes on
            // until the share or the deadline ends.
        });
    sendRequest();
}

void TimeQuery::sendRequest() {
    // The random transmit timestamp comes back as the originate timestamp of
    // the reply, which tells the reply from stray datagrams; the real time of
    // sending stays here.
    m_nonce = randomNonce();
    SntpPacket header = makeSntpRequest(m_nonce);
    std::vector<std::byte> request(header.begin(), header.end());
    if (m_nts) {
        if (m_nts->cookiesLeft() == 0) {
            // No cookie for another exchange of the burst.
            burstEnded();
            return;
        }
        header[0] = std::byte{NtsFirstByte};
        request = m_nts->makeRequest(header);
        if (request.empty()) {
            if (!m_samples.empty()) {
                burstEnded();
                return;
            }
            m_ntsFailure = nts::NtsFailure::CookieTooLarge;
            m_status = QueryStatus::Unresponsive;
            noteStep(QueryStep::Send, false,
                     "no kept NTS cookie fits a request into one datagram; the next attempt "
                     "exchanges keys anew");
            nextAddress();
            return;
        }
    }
    const bool first = m_requestsSent == 0;
    ++m_requestsSent;
    m_sentAt = m_context.clock().nowPrecise();
    if (m_socket->send(request) < static_cast<long>(request.size())) {
        if (!m_samples.empty()) {
            burstEnded();
            return;
        }
        noReply(QueryStatus::Unreachable, "the request to " + m_target + " could not be sent");
        return;
    }
    if (first) {
        noteStep(QueryStep::Send, true, std::to_string(request.size()) + " bytes to " + m_target);
    }
    if (!m_samples.empty()) {
        // A later exchange of the burst gets a few of the best delays so far.
        const auto best = std::ranges::min(m_samples, {}, [](const Sample& s) {
                              return s.measured.delay;
                          }).measured.delay;
        const auto wait = std::max<microseconds>(
            BurstWaitFloor, duration_cast<microseconds>(best * BurstWaitFactor));
        m_burstTimer = loop().addTimer(wait, [this] { guarded([this] { burstEnded(); }); });
    }
}

void TimeQuery::received(const ReceivedDatagram& datagram) {
    if (m_phase != Phase::Exchanging) {
        return;
    }
    SystemClock& clock = m_context.clock();
    // The kernel's own stamp of the arrival where the socket gives one.
    const PreciseTime arrived =
        datagram.kernelTime ? clock.fromSystemRealtime(*datagram.kernelTime) : clock.nowPrecise();
    const auto bytes = datagram.data;
    std::vector<std::vector<std::byte>> cookies;
    if (m_nts) {
        nts::NtsReplyCheck check = m_nts->check(bytes);
        // An answer to our request with its NTS fields gone is as good as
        // forged. Anyone on the path can send a forged reply or a NAK (which
        // is not authenticated either); the real reply may follow, so each is
        // noted and the wait goes on until the deadline.
        const bool stripped = check.verdict == nts::NtsReplyVerdict::NotOurs &&
                              judgeSntpReply(bytes, m_nonce) != ReplyVerdict::NotOurs;
        if (check.verdict == nts::NtsReplyVerdict::Forged || stripped) {
            m_forged = true;
            m_ntsFailure = m_nakSeen ? nts::NtsFailure::Nak : nts::NtsFailure::Authentication;
            return;
        }
        if (check.verdict == nts::NtsReplyVerdict::Nak) {
            m_nakSeen = true;
            m_ntsFailure = nts::NtsFailure::Nak;
            return;
        }
        if (check.verdict == nts::NtsReplyVerdict::NotOurs) {
            return;
        }
        // The server's own word: whatever came before was not.
        m_ntsFailure = nts::NtsFailure::None;
        cookies = std::move(check.cookies);
    }
    const ReplyVerdict verdict = judgeSntpReply(bytes, m_nonce);
    if (verdict == ReplyVerdict::NotOurs) {
        return;
    }
    m_burstTimer.reset();
    if (verdict != ReplyVerdict::Usable) {
        if (!m_samples.empty()) {
            // A server that says "slow down" in a burst has said enough.
            burstEnded();
            return;
        }
        noReply(QueryStatus::Unresponsive,
                std::string("a reply unfit to use: ") + replyFaultText(sntpReplyFault(bytes)));
        return;
    }
    for (auto& cookie : cookies) {
        m_freshCookies.push_back(std::move(cookie));
    }
    Sample sample;
    sample.reply.assign(bytes.begin(), bytes.end());
    const std::int64_t era = m_context.ntpEraStart;
    sample.times =
        ExchangeTimestamps{m_sentAt,
                           ntpToPreciseTime(readBigEndian32(bytes, sntp::Receive),
                                            readBigEndian32(bytes, sntp::Receive + 4), era),
                           ntpToPreciseTime(readBigEndian32(bytes, sntp::Transmit),
                                            readBigEndian32(bytes, sntp::Transmit + 4), era),
                           arrived};
    sample.measured = measureCorrection(sample.times);
    if (m_samples.empty()) {
        noteStep(QueryStep::Reply, true,
                 "after " + delayText(sample.measured.delay) + (m_nts ? ", authenticated" : ""));
    }
    m_samples.push_back(std::move(sample));
    const bool roomLeft = static_cast<int>(m_samples.size()) < BurstSize &&
                          loop().nowUs() - m_startUs < BurstSpan.count() &&
                          timeLeftUs() > BurstSpan.count() / 2;
    if (roomLeft) {
        sendRequest();
    } else {
        burstEnded();
    }
}

void TimeQuery::noReply(QueryStatus result, const std::string& why) {
    m_status = result;
    if (m_nakSeen && m_nts) {
        // A NAK and no authentic reply: the server no longer knows our
        // cookies, and the next attempt exchanges keys anew.
        m_ntsFailure = nts::NtsFailure::Nak;
        m_nts->forget();
    } else if (m_forged) {
        m_ntsFailure = nts::NtsFailure::Authentication;
    }
    noteStep(QueryStep::Reply, false,
             m_nakSeen  ? "NTS NAK and no authentic reply: the server no longer knows our cookies"
             : m_forged ? "only replies that failed authentication"
                        : why);
    m_forged = false;
    m_nakSeen = false;
    nextAddress();
}

void TimeQuery::addressesExhausted() {
    // No address gave a usable reply: the attempt has failed.
    tellNtsFailure();
    setStatus(m_status);
    finish();
}

void TimeQuery::shareEnded() {
    m_shareTimer.reset();
    if (m_phase == Phase::Exchanging && !m_samples.empty()) {
        burstEnded();
        return;
    }
    if (m_phase == Phase::Exchanging || m_phase == Phase::Preparing) {
        noReply(QueryStatus::Unresponsive, "no reply");
    }
}

void TimeQuery::deadlinePassed() {
    m_deadlineTimer.reset();
    switch (m_phase) {
    case Phase::Idle:
    case Phase::Correcting:
    case Phase::Done:
        return;
    case Phase::Waiting:
    case Phase::Resolving:
        // The slot or the name never came: nothing was sent.
        m_slot.reset();
        m_lookup.reset();
        finish();
        return;
    case Phase::Preparing:
        // The key exchange's time-out, noted when it began.
        m_task.reset();
        m_index = m_candidates.size() - 1;
        noReply(QueryStatus::Unresponsive, "no reply");
        return;
    case Phase::Exchanging:
        if (!m_samples.empty()) {
            burstEnded();
            return;
        }
        m_index = m_candidates.size() - 1;
        noReply(QueryStatus::Unresponsive, "no reply");
        return;
    }
}

void TimeQuery::probeEnded(bool replied) {
    retire(std::move(m_probe));
    if (m_phase == Phase::Correcting || m_phase == Phase::Done || !m_samples.empty()) {
        return; // the exchange has already decided
    }
    if (replied) {
        noteStep(QueryStep::Probe, true, "echo reply from " + m_candidates[m_index].toString());
        return;
    }
    noteStep(QueryStep::Probe, false,
             "no echo reply from " + m_candidates[m_index].toString() + "; the exchange goes on");
    setStatus(QueryStatus::Unresponsive);
}

void TimeQuery::burstEnded() {
    m_phase = Phase::Correcting;
    m_deadlineTimer.reset();
    m_shareTimer.reset();
    m_burstTimer.reset();
    retire(std::move(m_probe));
    retire(std::move(m_socket));
    m_usedAddress = m_candidates[m_index];
    m_ntsFailure = nts::NtsFailure::None;
    // The sample with the smallest delay has the least room for an
    // asymmetric path: its offset is the one to trust.
    const Sample& best =
        std::ranges::min(m_samples, {}, [](const Sample& s) { return s.measured.delay; });
    if (m_samples.size() > 1) {
        noteStep(QueryStep::Reply, true,
                 std::to_string(m_samples.size()) + " exchanges, the best after " +
                     delayText(best.measured.delay));
    }
    // The cookies of authentic replies, kept once the replies have been measured.
    if (m_nts) {
        m_nts->accept(std::move(m_freshCookies));
        m_freshCookies.clear();
    }
    setStatus(QueryStatus::Available);

    // Leap indicator 1 or 3, stratum 0 or 16 and up: the server says it is not
    // locked to its reference.
    if (isUnsynchronised(best.reply)) {
        setStatus(QueryStatus::Unlocked);
        bool ignoreQuality = false;
        updateRecord([&](ServerRecord& r) { ignoreQuality = r.IgnoreQuality != 0; });
        if (!ignoreQuality) {
            noteStep(QueryStep::Judgement, false,
                     "the server is not locked to its reference (see Ignore NTP Unlock Alarm)");
            finish();
            return;
        }
    }
    correct(best);
}

void TimeQuery::correct(const Sample& sample) {
    const CorrectionMeasurement measured = sample.measured;
    if (!measured.fitsRecords()) {
        // 68 years or more: no clock is that far off, the reply is unusable.
        setStatus(QueryStatus::Unresponsive);
        noteStep(QueryStep::Judgement, false, "a time 68 years or more away");
        finish();
        return;
    }
    m_measured = measured;
    m_bestReply = sample.reply;
    m_offsetText = "offset " + signedOffsetText(measured.offsetSeconds, measured.offsetMilliseconds,
                                                measured.localClockBehind);
    m_offsetSeconds = static_cast<std::int32_t>(measured.offsetSeconds);
    m_offsetMilliseconds = measured.offsetMilliseconds;
    m_localClockBehind = measured.localClockBehind;
    m_replyEvaluated = true;

    switch (chooseCorrectionCourse(m_setClock, m_context.correctionLimit.load(),
                                   measured.offsetSeconds, m_context.manualUpdate.load())) {
    case CorrectionCourse::MeasureOnly:
        m_handled = true;
        noteStep(QueryStep::Judgement, true, m_offsetText + ", measured only");
        countReply(false);
        finish();
        return;
    case CorrectionCourse::Apply:
        applyCorrection();
        return;
    case CorrectionCourse::Ask:
        openPrompt();
        m_question = m_context.question().ask(
            LargeDriftTitle, largeDriftQuestion(m_offsetSeconds, m_offsetMilliseconds),
            largeDriftDetail(m_serverName, m_serverAddress, m_localClockBehind),
            [this](Answer answer) { guarded([&] { answered(answer); }); });
        return;
    case CorrectionCourse::Refuse:
        setStatus(QueryStatus::TooMuchDrift);
        noteStep(QueryStep::Judgement, false,
                 m_offsetText + ", over the limit of " +
                     std::to_string(m_context.correctionLimit.load()) + " s");
        countReply(false);
        finish();
        return;
    }
}

void TimeQuery::applyCorrection() {
    if (ClockDiscipline* discipline = m_context.discipline) {
        const ClockSample sample = disciplineSample();
        const DisciplineUpdate update = discipline->update(sample);
        if (!update.error.empty()) {
            m_context.postEvent("The kernel refused a clock adjustment: %s.", update.error.c_str());
        }
        if (update.setAside) {
            // A lone sample far from the others waits for a second one to
            // confirm it; meanwhile it corrected nothing.
            m_setAside = true;
            noteStep(QueryStep::Judgement, true,
                     m_offsetText + ", set aside until another reply confirms it");
            if (update.course == ClockCourse::Step) {
                m_context.postEvent("A reply from %s (%s) was set aside until another confirms it.",
                                    m_serverName.c_str(), m_offsetText.c_str());
            }
            countReply(false);
            finish();
            return;
        }
        if (update.course == ClockCourse::Slew) {
            // The kernel slews it away; nothing jumps, so nothing needs the
            // step ledger.
            m_handled = true;
            noteStep(QueryStep::Judgement, true, m_offsetText + ", slewed away by the kernel");
            countReply(update.used);
            finish();
            return;
        }
    }
    stepClock(m_measured.offset, [this](bool set) {
        if (set) {
            m_handled = true;
            noteStep(QueryStep::Judgement, true, m_offsetText + ", the clock was set");
        } else {
            noteStep(QueryStep::Judgement, false,
                     m_offsetText + ", the clock could not be set: " + m_clockSetError);
        }
        countReply(set);
        finish();
    });
}

void TimeQuery::answered(Answer answer) {
    m_question.reset();
    m_promptOpen = false;
    if (answer == Answer::Yes) {
        // Relative to the moment of the set: the time the question stood open
        // is not lost.
        stepClock(m_measured.offset, [this](bool set) {
            if (set) {
                m_handled = true;
                noteStep(QueryStep::Judgement, true, m_offsetText + ", set as you agreed");
                m_context.manualUpdate.store(false);
                m_context.postEvent("User over-ride on max time correction with %s.%s",
                                    m_serverName.c_str(), m_context.dryRun ? " (dry run)" : "");
            }
            countReply(set);
            finish();
        });
        return;
    }
    setStatus(QueryStatus::TooMuchDrift);
    noteStep(QueryStep::Judgement, false, m_offsetText + ", over the limit and refused");
    m_context.postEvent("Max Time correction exceeded from %s.", m_serverName.c_str());
    countReply(false);
    finish();
}

void TimeQuery::stepClock(nanoseconds offset, std::function<void(bool)> done) {
    // Only an update the user started may bring up a password dialog.
    const bool interactive =
        m_userStarted || m_context.manualUpdate.load() || m_context.passwordDialogAllowed.load();
    if (interactive) {
        // A password dialog may stand open: the watcher gives the attempt more time.
        openPrompt();
    }
    // Entered before the set, so that the jump it makes is never taken for
    // someone else's; closed with what it moved the clock.
    m_context.clockSteps.open();
    SystemClock& clock = m_context.clock();
    m_stepDone = std::move(done);
    m_task = std::make_unique<BackgroundTask>(
        loop(),
        [this, &clock, offset, interactive](std::stop_token stop) {
            const ClockSetResult result = clock.stepBy(offset, ClockSetRequest{interactive, stop});
            return BackgroundTask::Completion([this, result, offset] {
                retire(std::move(m_task));
                guarded([&] { stepDone(result, offset); });
            });
        },
        [this](const std::string& what) { failedInside(what); });
}

ClockSample TimeQuery::disciplineSample() const {
    // What the server's own distance from its reference adds to the error:
    // half its root delay and its root dispersion (both 16.16 seconds).
    const auto shortFormat = [this](std::size_t at) {
        return m_bestReply.size() >= at + 4
                   ? static_cast<double>(readBigEndian32(m_bestReply, at)) / 65536.0
                   : 0.0;
    };
    ClockSample sample;
    sample.monotonicUs = loop().nowUs();
    sample.offset = static_cast<double>(m_measured.offset.count()) / 1e9;
    sample.delay = static_cast<double>(m_measured.delay.count()) / 1e9;
    sample.rootDistance = shortFormat(RootDelayOffset) / 2 + shortFormat(RootDispersionOffset);
    sample.userAsked = m_userStarted || m_context.manualUpdate.load();
    return sample;
}

void TimeQuery::stepDone(const ClockSetResult& result, nanoseconds offset) {
    if (result.outcome == ClockSetOutcome::AutomaticSyncOn && !m_systemSyncAsked &&
        !m_context.systemSyncQuestionAsked.exchange(true)) {
        m_systemSyncAsked = true;
        openPrompt();
        m_question = m_context.question().ask(
            SystemSyncTitle, SystemSyncQuestion, {}, [this, offset](Answer answer) {
                guarded([&] { systemSyncAnswered(answer, offset); });
            });
        return;
    }
    m_promptOpen = false;
    m_context.clockSteps.close(result.set() ? duration_cast<microseconds>(offset).count() : 0);
    if (!result.set()) {
        refusal(result);
    } else if (ClockDiscipline* discipline = m_context.discipline) {
        // The phase starts afresh from the step; the frequency stays.
        if (const std::string error = discipline->stepped(disciplineSample()); !error.empty()) {
            m_context.postEvent("The kernel refused a clock adjustment: %s.", error.c_str());
        }
    }
    const auto done = std::move(m_stepDone);
    m_stepDone = nullptr;
    done(result.set());
}

void TimeQuery::systemSyncAnswered(Answer answer, nanoseconds offset) {
    m_question.reset();
    if (answer != Answer::Yes) {
        stepDone(ClockSetResult{ClockSetOutcome::AutomaticSyncOn, {}}, offset);
        return;
    }
    SystemClock& clock = m_context.clock();
    // The user asked for it, so the system may ask for a password.
    m_task = std::make_unique<BackgroundTask>(loop(), [this, &clock, offset](std::stop_token stop) {
        const ClockSetRequest request{true, stop};
        const ClockSetResult off = clock.disableAutomaticSync(request);
        ClockSetResult result{ClockSetOutcome::AutomaticSyncOn, {}};
        if (off.set()) {
            result = clock.stepBy(offset, request);
        } else if (off.outcome != ClockSetOutcome::Failed) {
            result = off;
        }
        return BackgroundTask::Completion([this, off, result, offset] {
            retire(std::move(m_task));
            if (off.set()) {
                m_context.postEvent(
                    "The system's automatic time synchronisation was switched off.");
            }
            stepDone(result, offset);
        });
    });
}

void TimeQuery::refusal(const ClockSetResult& result) {
    std::string status = clockSetStatusText(result);
    if (result.outcome == ClockSetOutcome::AutomaticSyncOn) {
        // Named where it is known, so that the user knows what to turn off.
        const std::string& other = m_context.otherTimeService();
        std::string named =
            "Clock not set: " + other + " keeps the time (timedatectl set-ntp false).";
        if (!other.empty() && named.size() <= StatusText::MaxLength) {
            status = std::move(named);
        }
    }
    // The system's own words where it gave a reason; the plain refusal otherwise.
    const bool systemError = result.outcome == ClockSetOutcome::Failed ||
                             result.outcome == ClockSetOutcome::TimeRejected;
    m_clockSetError = systemError && !result.detail.empty() ? result.detail : status;
    m_clockSetMessage = status;
    m_clockSetTimeRejected = result.outcome == ClockSetOutcome::TimeRejected;
    m_context.setStatusText("%s", status.c_str());
    if (systemError) {
        m_context.postEvent("Could not set the clock from %s: %s.", m_serverName.c_str(),
                            result.detail.c_str());
    } else {
        m_context.postEvent("%s", clockSetRefusalText(result).c_str());
    }
}

void TimeQuery::countReply(bool applied) {
    if (m_counted) {
        return;
    }
    m_counted = true;
    // The server answered, whatever became of the correction: that counts
    // for its reliability.
    const IpAddress address = m_usedAddress;
    updateRecord([&](ServerRecord& r) {
        ++r.NumberOfSuccess;
        // Each cache keeps the last address of its family that answered; the
        // flag remembers which family answered last.
        if (address.isV6()) {
            r.IPv6Address = address.toString();
            r.IPv6First = 1;
        } else {
            r.IPAddress = address.v4();
            r.IPv6First = 0;
        }
    });
    // The statistics count corrections that were made: one refused, not
    // asked for, or that the system would not make stays a failure, and its
    // offset is no part of how the clock drifts.
    if (!applied) {
        return;
    }
    m_context.driftStatistics.takeBackFailure();
    m_context.driftStatistics.addCorrection(m_measured.correctionTime, m_offsetSeconds,
                                            m_offsetMilliseconds, !m_localClockBehind);
}

} // namespace quorvex
