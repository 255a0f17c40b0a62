/*
 * Fakes the platform's network for tests. Name lookups are answered from a table the test fills,
 * UDP requests go to a server function the test sets, and ICMP echo sockets are fed by a test-set
 * responder. Traffic rides on the event loop's timers: a UDP request reaches the server after one
 * drawn delay and each reply returns after another, while echo replies and asynchronous lookup
 * answers come on zero-delay timers. The sockets reach into FakeNetwork's private state as
 * friends, under its mutex, which also guards the counters and logs the test reads back.
 */
#include "support/fake_network.h"

#include <algorithm>
#include <cstring>

namespace quorvex::testing {

// A connected UDP socket whose peer is the network's scripted server. The
// request reaches the server after one delay and each answer comes back after
// another, on the loop's timers, which die with the socket.
class FakeUdpSocket : public UdpSocket {
public:
    explicit FakeUdpSocket(FakeNetwork& network) : m_network(network) {}

    // Every attempt is logged before the refusal checks, so connections() lists refused peers too.
    bool connect(const IpAddress& address, std::uint16_t port) override {
        std::lock_guard lock(m_network.m_mutex);
        m_network.m_connections.emplace_back(address, port);
        if (m_network.m_refuseConnect ||
            std::ranges::find(m_network.m_unroutable, address) != m_network.m_unroutable.end()) {
            return false;
        }
        m_address = address;
        m_port = port;
        return true;
    }

    long send(std::span<const std::byte> data) override {
        {
            std::lock_guard lock(m_network.m_mutex);
            ++m_network.m_requestsSent;
        }
        // Without a loop the request is counted and reported as sent, but nothing answers it.
        if (m_network.m_loop == nullptr) {
            return static_cast<long>(data.size());
        }
        Datagram request(data.begin(), data.end());
        // The server is read when the request arrives, not when it is sent, so a server set in
        // between still answers; with a 25 ms delay, a request sent at t reaches it at t+25 ms and
        // each reply lands at t+50 ms.
        schedule(m_network.nextDelay(), [this, request = std::move(request)] {
            FakeNetwork::UdpServer server;
            {
                std::lock_guard lock(m_network.m_mutex);
                // The server is copied under the lock and called outside it, so it runs without
                // the mutex held and may call back into the network.
                server = m_network.m_udpServer;
            }
            if (!server) {
                return;
            }
            // Each reply draws its own delay, so with a varying delay model the replies to one
            // request may arrive out of the order the server returned them.
            for (auto& reply : server(m_address, m_port, request)) {
                schedule(m_network.nextDelay(),
                         [this, reply = std::move(reply)] { deliver(reply); });
            }
        });
        return static_cast<long>(data.size());
    }

    void startReceiving(DatagramHandler onDatagram, SocketErrorHandler) override {
        // The error handler is dropped: these sockets report no errors.
        m_handler = std::move(onDatagram);
    }

private:
    void schedule(std::chrono::microseconds delay, EventLoop::Callback callback) {
        // Spent timers are dropped as new ones come, so a long simulation
        // keeps only those still under way.
        std::erase_if(m_pending, [](const auto& entry) { return *entry.first; });
        auto fired = std::make_shared<bool>(false);
        m_pending.emplace_back(
            fired, m_network.m_loop->addTimer(delay, [fired, callback = std::move(callback)] {
                *fired = true;
                callback();
            }));
    }

    void deliver(const Datagram& datagram) {
        if (m_handler) {
            // Datagrams that arrive before startReceiving are lost.
            m_handler(ReceivedDatagram{datagram, std::nullopt});
        }
    }

    FakeNetwork& m_network;
    IpAddress m_address;
    std::uint16_t m_port = 0;
    DatagramHandler m_handler;
    std::vector<std::pair<std::shared_ptr<bool>, EventLoop::Handle>> m_pending;
};

// An echo socket: what the responder returns arrives through the loop at once.
class FakeIcmpSocket : public IcmpSocket {
public:
    FakeIcmpSocket(FakeNetwork& network, FakeNetwork::IcmpKind kind, IpAddress::Family family)
        : m_network(network), m_kind(kind) {
        // As on the system: ICMPv6 sockets never hand over the IP header.
        m_kind.includesIpHeader = kind.includesIpHeader && family == IpAddress::Family::V4;
    }

    bool includesIpHeader() const override { return m_kind.includesIpHeader; }
    std::optional<std::uint16_t> kernelIdentifier() const override {
        return m_kind.kernelIdentifier;
    }

    bool sendNow(const IpAddress&, std::span<const std::byte> data) override {
        FakeNetwork::EchoResponder responder;
        {
            std::lock_guard lock(m_network.m_mutex);
            ++m_network.m_echoRequests;
            // A send counted as timed out returns false and never reaches the responder, yet it
            // still counts in echoRequestsSent.
            if (m_network.m_echoSendTimeouts > 0) {
                --m_network.m_echoSendTimeouts;
                return false;
            }
            responder = m_network.m_echoResponder;
        }
        if (responder && m_network.m_loop != nullptr) {
            for (auto& datagram : responder(data)) {
                // Each datagram comes on its own zero-delay timer, so replies reach the handler
                // from the loop, not from within sendNow.
                m_pending.push_back(m_network.m_loop->addTimer(
                    std::chrono::microseconds{0}, [this, datagram = std::move(datagram)] {
                        if (m_handler) {
                            m_handler(ReceivedDatagram{datagram, {}});
                        }
                    }));
            }
        }
        return true;
    }

    void startReceiving(DatagramHandler onDatagram, SocketErrorHandler) override {
        m_handler = std::move(onDatagram);
    }

private:
    FakeNetwork& m_network;
    FakeNetwork::IcmpKind m_kind;
    DatagramHandler m_handler;
    std::vector<EventLoop::Handle> m_pending;
};

// A lookup answered through the loop; one that is blocked never answers.
class FakeLookup : public ResolveInProgress {
public:
    FakeLookup(EventLoop& loop, std::optional<ResolveResult> answer,
               std::function<void(ResolveResult)> done) {
        // Without an answer no timer is set, so done is never called and the lookup simply waits
        // until the object is dropped.
        if (answer) {
            m_timer = loop.addTimer(
                std::chrono::microseconds{0},
                [answer = std::move(*answer), done = std::move(done)] { done(answer); });
        }
    }

private:
    EventLoop::Handle m_timer;
};

std::unique_ptr<ResolveInProgress>
FakeNetwork::resolveAsync(const std::string& host, std::function<void(ResolveResult)> done) {
    std::optional<ResolveResult> answer;
    {
        std::lock_guard lock(m_mutex);
        // A literal address answers at once and is not counted in lookups().
        if (const auto literal = IpAddress::parse(host)) {
            answer = ResolveResult{WaitResult::Ready, {*literal}};
        } else {
            ++m_lookupCount;
            const auto found = m_lookups.find(host);
            // A name never answered, or one that was forgotten, fails; a blocked name (nullopt)
            // leaves answer empty.
            if (found == m_lookups.end()) {
                answer = ResolveResult{WaitResult::Failed, {}};
            } else if (found->second) {
                answer = ResolveResult{WaitResult::Ready, *found->second};
            }
        }
    }
    // done is called from a loop timer, never from within resolveAsync.
    return std::make_unique<FakeLookup>(*m_loop, std::move(answer), std::move(done));
}

std::chrono::microseconds FakeNetwork::nextDelay() {
    DelayModel delay;
    {
        std::lock_guard lock(m_mutex);
        delay = m_delay;
    }
    // With no model set the delay is zero, which still goes through a timer.
    return delay ? delay() : std::chrono::microseconds{0};
}

void FakeNetwork::setOneWayDelay(DelayModel delay) {
    std::lock_guard lock(m_mutex);
    m_delay = std::move(delay);
}

// Unlike resolveAsync, this does not parse a literal address: it goes through the table like any
// name and counts as a lookup.
ResolveResult FakeNetwork::resolve(const std::string& host, std::stop_token stop) {
    std::unique_lock lock(m_mutex);
    ++m_lookupCount;
    const auto found = m_lookups.find(host);
    if (found == m_lookups.end()) {
        return {WaitResult::Failed, {}};
    }
    if (found->second) {
        return {WaitResult::Ready, *found->second};
    }
    // The predicate never holds, so the wait ends only when stop is requested; the lock is
    // released meanwhile, so other threads can still use the network.
    std::condition_variable_any never;
    never.wait(lock, stop, [] { return false; });
    return {WaitResult::Cancelled, {}};
}

std::unique_ptr<UdpSocket> FakeNetwork::openUdp() {
    return std::make_unique<FakeUdpSocket>(*this);
}

std::unique_ptr<IcmpSocket> FakeNetwork::openIcmp(IpAddress::Family family) {
    std::lock_guard lock(m_mutex);
    // The family is logged even when no kind is set and nullptr is returned.
    m_icmpFamilies.push_back(family);
    if (!m_icmpKind) {
        return nullptr;
    }
    return std::make_unique<FakeIcmpSocket>(*this, *m_icmpKind, family);
}

void FakeNetwork::answerLookup(const std::string& host, Ipv4Address address) {
    answerLookup(host, std::vector{IpAddress::fromV4(address)});
}

void FakeNetwork::answerLookup(const std::string& host, std::vector<IpAddress> addresses) {
    std::lock_guard lock(m_mutex);
    m_lookups[host] = std::move(addresses);
}

void FakeNetwork::refuseConnectTo(const IpAddress& address) {
    std::lock_guard lock(m_mutex);
    m_unroutable.push_back(address);
}

std::vector<IpAddress::Family> FakeNetwork::icmpFamilies() const {
    std::lock_guard lock(m_mutex);
    return m_icmpFamilies;
}

void FakeNetwork::blockLookup(const std::string& host) {
    std::lock_guard lock(m_mutex);
    m_lookups[host] = std::nullopt;
}

void FakeNetwork::forgetLookup(const std::string& host) {
    std::lock_guard lock(m_mutex);
    m_lookups.erase(host);
}

void FakeNetwork::timeOutEchoSends(int count) {
    std::lock_guard lock(m_mutex);
    m_echoSendTimeouts = count;
}

int FakeNetwork::lookups() const {
    std::lock_guard lock(m_mutex);
    return m_lookupCount;
}

void FakeNetwork::setUdpServer(UdpServer server) {
    std::lock_guard lock(m_mutex);
    m_udpServer = std::move(server);
}

void FakeNetwork::refuseConnect(bool refuse) {
    std::lock_guard lock(m_mutex);
    m_refuseConnect = refuse;
}

std::vector<std::pair<IpAddress, std::uint16_t>> FakeNetwork::connections() const {
    std::lock_guard lock(m_mutex);
    return m_connections;
}

int FakeNetwork::requestsSent() const {
    std::lock_guard lock(m_mutex);
    return m_requestsSent;
}

void FakeNetwork::setIcmp(IcmpKind kind, EchoResponder responder) {
    std::lock_guard lock(m_mutex);
    m_icmpKind = kind;
    m_echoResponder = std::move(responder);
}

void FakeNetwork::clearIcmp() {
    std::lock_guard lock(m_mutex);
    m_icmpKind.reset();
    m_echoResponder = nullptr;
}

int FakeNetwork::echoRequestsSent() const {
    std::lock_guard lock(m_mutex);
    return m_echoRequests;
}

Datagram FakeNetwork::echoReplyFor(std::span<const std::byte> request, const IcmpKind& kind) {
    std::uint16_t identifier = 0;
    // The identifier is bytes 4 and 5 of the ICMP header, copied as raw bytes and written back the
    // same way.
    std::memcpy(&identifier, request.data() + 4, 2);
    // The datagram kind writes its own identifier in place of ours.
    return echoReplyWithIdentifier(request, kind, kind.kernelIdentifier.value_or(identifier));
}

Datagram FakeNetwork::echoReplyWithIdentifier(std::span<const std::byte> request,
                                              const IcmpKind& kind, std::uint16_t identifier) {
    // An ICMPv6 request (type 128) gets an ICMPv6 reply (129), never behind a header.
    const bool v6 = std::to_integer<int>(request[0]) == 128;
    Datagram reply;
    if (kind.includesIpHeader && !v6) {
        // A minimal IPv4 header: version 4, 20 bytes, protocol ICMP.
        Datagram header(20, std::byte{0});
        header[0] = std::byte{0x45};
        header[9] = std::byte{1};
        reply = header;
    }
    // at is 20 behind a header and 0 without one, so for an 8-byte IPv4 request on a raw kind the
    // reply is 28 bytes, with its type at byte 20 and its identifier at bytes 24 and 25.
    const std::size_t at = reply.size();
    reply.insert(reply.end(), request.begin(), request.end());
    // Only the type and identifier change; the rest of the request is copied as it was.
    reply[at] = std::byte{v6 ? std::uint8_t{129} : std::uint8_t{0}}; // echo reply
    std::memcpy(reply.data() + at + 4, &identifier, 2);
    return reply;
}

} // namespace quorvex::testing
