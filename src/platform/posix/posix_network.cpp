// Name resolution that a stop request can abandon, and the socket factories.

#include "platform/posix/posix_network.h"

#include "platform/background_task.h"
#include "platform/posix/posix_icmp_socket.h"
#include "platform/posix/posix_tcp_stream.h"
#include "platform/posix/posix_udp_socket.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace quorvex {

namespace {

// What the helper thread hands back. Shared, because the caller may stop
// waiting and leave before the helper is done.
struct PendingLookup {
    std::mutex mutex;
    std::condition_variable_any done;
    bool finished = false;
    std::vector<IpAddress> addresses;
};

ResolveResult resultOf(std::vector<IpAddress> addresses) {
    if (addresses.empty())
        return {WaitResult::Failed, {}};
    return {WaitResult::Ready, std::move(addresses)};
}

// A lookup under way for resolveAsync: either a turn of the loop (an address
// literal, an empty name) or a helper thread. Destroying it withdraws both.
class PendingResolve : public ResolveInProgress {
public:
    explicit PendingResolve(std::function<void(ResolveResult)> done) : m_done(std::move(done)) {}

    void answerSoon(EventLoop& loop, ResolveResult result) {
        m_answer = loop.addTimer(std::chrono::microseconds::zero(),
                                 [this, result = std::move(result)] { answer(result); });
    }

    void lookUp(EventLoop& loop, const PosixNetwork::Lookup& lookup, const std::string& host) {
        // The work owns all it touches: it may run on after this is gone.
        m_task = std::make_unique<BackgroundTask>(
            loop,
            [this, lookup, host](std::stop_token) -> BackgroundTask::Completion {
                std::vector<IpAddress> addresses;
                try {
                    addresses = lookup(host);
                } catch (...) {
                    // A failed lookup is a name not found.
                }
                // Runs only while this exists: a withdrawn task drops it.
                return [this, addresses = std::move(addresses)]() mutable {
                    answer(resultOf(std::move(addresses)));
                };
            },
            BackgroundTask::Failed{}, BackgroundTask::OnWithdraw::Detach);
    }

private:
    void answer(ResolveResult result) {
        // The handler may destroy this.
        const auto done = std::move(m_done);
        if (done)
            done(std::move(result));
    }

    std::function<void(ResolveResult)> m_done;
    EventLoop::Handle m_answer;
    std::unique_ptr<BackgroundTask> m_task;
};

} // namespace

PosixNetwork::PosixNetwork(EventLoop& loop, Lookup lookup)
    : m_loop(loop), m_lookup(std::move(lookup)) {}

std::vector<IpAddress> PosixNetwork::systemLookup(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || list == nullptr)
        return {};
    // The resolver's order already follows the system's address selection
    // rules (gai.conf), so it is kept as it is.
    std::vector<IpAddress> addresses;
    for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_addr == nullptr)
            continue;
        IpAddress address;
        if (entry->ai_family == AF_INET) {
            address = IpAddress::fromV4(
                reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr);
        } else if (entry->ai_family == AF_INET6) {
            Ipv6Bytes bytes;
            std::memcpy(bytes.data(),
                        &reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr,
                        bytes.size());
            address = IpAddress::fromV6(bytes);
        } else {
            continue;
        }
        if (std::find(addresses.begin(), addresses.end(), address) == addresses.end())
            addresses.push_back(address);
    }
    ::freeaddrinfo(list);
    return addresses;
}

ResolveResult PosixNetwork::resolve(const std::string& host, std::stop_token stop) {
    if (stop.stop_requested())
        return {WaitResult::Cancelled, {}};
    if (const auto address = IpAddress::parse(host))
        return {WaitResult::Ready, {*address}};
    if (host.empty())
        return {WaitResult::Failed, {}};

    // The system resolver cannot be interrupted, so it runs on a thread of its
    // own; on a stop request we leave it to finish alone and drop its answer.
    auto pending = std::make_shared<PendingLookup>();
    try {
        std::thread([pending, lookup = m_lookup, host] {
            std::vector<IpAddress> addresses;
            try {
                addresses = lookup(host);
            } catch (...) {
                // A failed lookup is a name not found.
            }
            const std::lock_guard lock(pending->mutex);
            pending->addresses = std::move(addresses);
            pending->finished = true;
            pending->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return {WaitResult::Failed, {}}; // no thread to be had
    }

    std::unique_lock lock(pending->mutex);
    if (!pending->done.wait(lock, stop, [&] { return pending->finished; }))
        return {WaitResult::Cancelled, {}};
    return resultOf(pending->addresses);
}

std::unique_ptr<ResolveInProgress>
PosixNetwork::resolveAsync(const std::string& host, std::function<void(ResolveResult)> done) {
    auto pending = std::make_unique<PendingResolve>(std::move(done));
    if (const auto address = IpAddress::parse(host)) {
        pending->answerSoon(m_loop, {WaitResult::Ready, {*address}});
    } else if (host.empty()) {
        pending->answerSoon(m_loop, {WaitResult::Failed, {}});
    } else {
        try {
            pending->lookUp(m_loop, m_lookup, host);
        } catch (const std::system_error&) {
            pending->answerSoon(m_loop, {WaitResult::Failed, {}}); // no thread to be had
        }
    }
    return pending;
}

std::unique_ptr<UdpSocket> PosixNetwork::openUdp() {
    return PosixUdpSocket::open(m_loop);
}

std::unique_ptr<TcpStream> PosixNetwork::openTcp() {
    auto stream = std::make_unique<PosixTcpStream>();
    return stream;
}

std::unique_ptr<IcmpSocket> PosixNetwork::openIcmp(IpAddress::Family family) {
    if (auto raw = PosixIcmpSocket::open(PosixIcmpSocket::Kind::Raw, family, m_loop))
        return raw;
    return PosixIcmpSocket::open(PosixIcmpSocket::Kind::Datagram, family, m_loop);
}

std::uint16_t PosixNetwork::processIdentifier() const {
    return static_cast<std::uint16_t>(::getpid() & 0xFFFF);
}

} // namespace quorvex
