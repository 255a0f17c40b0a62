#include "support/fake_network.h"

#include "support/fake_clock.h"

#include <algorithm>
#include <cstring>

namespace quorvex::testing {

// A connected UDP socket whose peer is the network's scripted server.
class FakeUdpSocket : public UdpSocket {
public:
    explicit FakeUdpSocket(FakeNetwork& network) : m_network(network) {}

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
        FakeNetwork::UdpServer server;
        {
            std::lock_guard lock(m_network.m_mutex);
            ++m_network.m_requestsSent;
            server = m_network.m_udpServer;
        }
        if (server) {
            auto replies = server(m_address, m_port, data);
            std::lock_guard lock(m_mutex);
            for (auto& reply : replies) {
                m_inbox.push_back(std::move(reply));
            }
        }
        m_arrived.notify_all();
        return static_cast<long>(data.size());
    }

    ReceiveResult receive(std::span<std::byte> buffer,
                          std::optional<std::chrono::milliseconds> timeout,
                          std::stop_token stop) override {
        std::unique_lock lock(m_mutex);
        const auto ready = [this] { return !m_inbox.empty(); };
        bool arrived = false;
        if (timeout) {
            arrived = m_arrived.wait_for(lock, stop, *timeout, ready);
        } else {
            arrived = m_arrived.wait(lock, stop, ready);
        }
        if (!arrived) {
            return {stop.stop_requested() ? WaitResult::Cancelled : WaitResult::TimedOut, 0, {}};
        }
        Datagram datagram = std::move(m_inbox.front());
        m_inbox.pop_front();
        const std::size_t size = std::min(datagram.size(), buffer.size());
        std::copy_n(datagram.begin(), size, buffer.begin());
        return {WaitResult::Ready, size, {}};
    }

private:
    FakeNetwork& m_network;
    IpAddress m_address;
    std::uint16_t m_port = 0;
    std::mutex m_mutex;
    std::condition_variable_any m_arrived;
    std::deque<Datagram> m_inbox;
};

// An echo socket: what the responder returns arrives at once; when nothing is
// left, a receive "waits" its time-out on the fake tick and times out.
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

    WaitResult sendTo(const IpAddress&, std::span<const std::byte> data,
                      std::chrono::milliseconds timeout, std::stop_token stop) override {
        if (stop.stop_requested()) {
            return WaitResult::Cancelled;
        }
        FakeNetwork::EchoResponder responder;
        {
            std::lock_guard lock(m_network.m_mutex);
            ++m_network.m_echoRequests;
            if (m_network.m_echoSendTimeouts > 0) {
                --m_network.m_echoSendTimeouts;
                if (m_network.m_clock != nullptr) {
                    m_network.m_clock->advanceTick(static_cast<std::uint32_t>(timeout.count()));
                }
                return WaitResult::TimedOut;
            }
            responder = m_network.m_echoResponder;
        }
        if (responder) {
            for (auto& datagram : responder(data)) {
                m_inbox.push_back(std::move(datagram));
            }
        }
        return WaitResult::Ready;
    }

    ReceiveResult receive(std::span<std::byte> buffer, std::chrono::milliseconds timeout,
                          std::stop_token stop) override {
        if (stop.stop_requested()) {
            return {WaitResult::Cancelled, 0, {}};
        }
        if (m_inbox.empty()) {
            if (m_network.m_clock != nullptr) {
                m_network.m_clock->advanceTick(static_cast<std::uint32_t>(timeout.count()));
            }
            return {WaitResult::TimedOut, 0, {}};
        }
        Datagram datagram = std::move(m_inbox.front());
        m_inbox.pop_front();
        const std::size_t size = std::min(datagram.size(), buffer.size());
        std::copy_n(datagram.begin(), size, buffer.begin());
        return {WaitResult::Ready, size, {}};
    }

private:
    FakeNetwork& m_network;
    FakeNetwork::IcmpKind m_kind;
    std::deque<Datagram> m_inbox;
};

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
    std::condition_variable_any never;
    never.wait(lock, stop, [] { return false; });
    return {WaitResult::Cancelled, {}};
}

std::unique_ptr<UdpSocket> FakeNetwork::openUdp() {
    return std::make_unique<FakeUdpSocket>(*this);
}

std::unique_ptr<IcmpSocket> FakeNetwork::openIcmp(IpAddress::Family family) {
    std::lock_guard lock(m_mutex);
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
    const std::size_t at = reply.size();
    reply.insert(reply.end(), request.begin(), request.end());
    reply[at] = std::byte{v6 ? std::uint8_t{129} : std::uint8_t{0}}; // echo reply
    std::memcpy(reply.data() + at + 4, &identifier, 2);
    return reply;
}

} // namespace quorvex::testing
