#pragma once
// A network that exists only in the test: a scripted name service (answers,
// failures, or a lookup that never ends until abandoned), UDP sockets whose
// peer is a function of the request, and an ICMP echo socket that answers as
// told or not at all. Datagrams travel on the event loop's timers, each way
// after the delay the test sets (none by default), so on the virtual loop a
// round trip takes virtual time only.

#include "platform/event_loop.h"
#include "platform/network.h"
#include "support/scripted_reply.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace quorvex::testing {

class FakeNetwork : public Network {
public:
    // The datagrams that answer one request sent to (address, port).
    using UdpServer = std::function<std::vector<Datagram>(
        const IpAddress& address, std::uint16_t port, std::span<const std::byte> request)>;
    // The datagrams the ICMP socket receives after one echo request.
    using EchoResponder = std::function<std::vector<Datagram>(std::span<const std::byte> request)>;

    struct IcmpKind {
        bool includesIpHeader = true;
        std::optional<std::uint16_t> kernelIdentifier;
    };

    static constexpr std::uint16_t ProcessIdentifier = 0x4A1C;

    // How long one datagram takes one way, drawn anew for each datagram.
    using DelayModel = std::function<std::chrono::microseconds()>;

    // Without a loop only the blocking lookup works (for helper threads).
    explicit FakeNetwork(EventLoop* loop = nullptr) : m_loop(loop) {}

    ResolveResult resolve(const std::string& host, std::stop_token stop) override;
    std::unique_ptr<ResolveInProgress>
    resolveAsync(const std::string& host, std::function<void(ResolveResult)> done) override;
    std::unique_ptr<UdpSocket> openUdp() override;
    std::unique_ptr<IcmpSocket> openIcmp(IpAddress::Family family) override;
    std::uint16_t processIdentifier() const override { return ProcessIdentifier; }

    // Name service: unknown names fail.
    void answerLookup(const std::string& host, Ipv4Address address);
    // A name with several addresses of either family, handed out in this order.
    void answerLookup(const std::string& host, std::vector<IpAddress> addresses);
    void blockLookup(const std::string& host);  // waits until the lookup is cancelled
    void forgetLookup(const std::string& host); // the lookup fails
    int lookups() const;

    void setUdpServer(UdpServer server);
    // The delay of every datagram one way, both ways alike; none by default.
    void setOneWayDelay(DelayModel delay);
    void refuseConnect(bool refuse);
    // The peers that sockets were connected to, in order.
    std::vector<std::pair<IpAddress, std::uint16_t>> connections() const;
    // Connecting to this address fails, as it does without a route to it.
    void refuseConnectTo(const IpAddress& address);
    int requestsSent() const;

    // No ICMP socket until one is set; a responder that returns nothing leaves
    // every pass to time out.
    void setIcmp(IcmpKind kind, EchoResponder responder);
    void clearIcmp();
    int echoRequestsSent() const;
    // The family of every echo socket opened, in order.
    std::vector<IpAddress::Family> icmpFamilies() const;
    // The next count echo sends are not taken by the system.
    void timeOutEchoSends(int count);

    // An echo reply to request as the given kind of socket would hand it over.
    static Datagram echoReplyFor(std::span<const std::byte> request, const IcmpKind& kind);
    // The same with another identifier (host byte order).
    static Datagram echoReplyWithIdentifier(std::span<const std::byte> request,
                                            const IcmpKind& kind, std::uint16_t identifier);

private:
    friend class FakeUdpSocket;
    friend class FakeIcmpSocket;
    friend class FakeLookup;

    std::chrono::microseconds nextDelay();

    EventLoop* m_loop;
    DelayModel m_delay;
    mutable std::mutex m_mutex;
    std::map<std::string, std::optional<std::vector<IpAddress>>> m_lookups; // empty: block
    int m_lookupCount = 0;
    UdpServer m_udpServer;
    bool m_refuseConnect = false;
    std::vector<IpAddress> m_unroutable;
    std::vector<std::pair<IpAddress, std::uint16_t>> m_connections;
    std::vector<IpAddress::Family> m_icmpFamilies;
    int m_requestsSent = 0;
    std::optional<IcmpKind> m_icmpKind;
    EchoResponder m_echoResponder;
    int m_echoRequests = 0;
    int m_echoSendTimeouts = 0;
};

} // namespace quorvex::testing
