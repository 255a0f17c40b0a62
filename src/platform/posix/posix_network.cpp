// Name resolution that a stop request can abandon, and the socket factories.

#include "platform/posix/posix_network.h"

#include "platform/posix/posix_icmp_socket.h"
#include "platform/posix/posix_udp_socket.h"

#include <condition_variable>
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
    std::optional<Ipv4Address> address;
};

} // namespace

PosixNetwork::PosixNetwork() : m_lookup(&PosixNetwork::systemLookup) {}

PosixNetwork::PosixNetwork(Lookup lookup) : m_lookup(std::move(lookup)) {}

std::optional<Ipv4Address> PosixNetwork::systemLookup(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || list == nullptr)
        return std::nullopt;
    std::optional<Ipv4Address> address;
    for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addr != nullptr) {
            address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr;
            break;
        }
    }
    ::freeaddrinfo(list);
    return address;
}

ResolveResult PosixNetwork::resolve(const std::string& host, std::stop_token stop) {
    if (stop.stop_requested())
        return {WaitResult::Cancelled, 0};
    if (const auto address = parseAddress(host))
        return {WaitResult::Ready, *address};
    if (host.empty())
        return {WaitResult::Failed, 0};

    // The system resolver cannot be interrupted, so it runs on a thread of its
    // own; on a stop request we leave it to finish alone and drop its answer.
    auto pending = std::make_shared<PendingLookup>();
    try {
        std::thread([pending, lookup = m_lookup, host] {
            std::optional<Ipv4Address> address;
            try {
                address = lookup(host);
            } catch (...) {
                // A failed lookup is a name not found.
            }
            const std::lock_guard lock(pending->mutex);
            pending->address = address;
            pending->finished = true;
            pending->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return {WaitResult::Failed, 0}; // no thread to be had
    }

    std::unique_lock lock(pending->mutex);
    if (!pending->done.wait(lock, stop, [&] { return pending->finished; }))
        return {WaitResult::Cancelled, 0};
    if (!pending->address)
        return {WaitResult::Failed, 0};
    return {WaitResult::Ready, *pending->address};
}

std::unique_ptr<UdpSocket> PosixNetwork::openUdp() {
    return PosixUdpSocket::open();
}

std::unique_ptr<IcmpSocket> PosixNetwork::openIcmp() {
    if (auto raw = PosixIcmpSocket::open(PosixIcmpSocket::Kind::Raw))
        return raw;
    return PosixIcmpSocket::open(PosixIcmpSocket::Kind::Datagram);
}

std::uint16_t PosixNetwork::processIdentifier() const {
    return static_cast<std::uint16_t>(::getpid() & 0xFFFF);
}

} // namespace quorvex
