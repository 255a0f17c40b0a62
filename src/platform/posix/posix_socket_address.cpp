/*
 * Builds the sockaddr for an address of either family: the address type picks sockaddr_in6 or
 * sockaddr_in inside the zeroed storage, the port is stored in network byte order, and length
 * records the matching structure size.
 */
#include "platform/posix/posix_socket_address.h"

#include <cstring>
#include <netinet/in.h>

namespace quorvex {

PosixSocketAddress::PosixSocketAddress(const IpAddress& address, std::uint16_t port) {
    if (address.isV6()) {
        auto* peer = reinterpret_cast<sockaddr_in6*>(&storage);
        peer->sin6_family = AF_INET6;
        peer->sin6_port = htons(port);
        std::memcpy(&peer->sin6_addr, address.v6().data(), address.v6().size());
        // connect and sendto read only length bytes of storage, so it must match the structure
        // filled in.
        length = sizeof *peer;
    } else {
        auto* peer = reinterpret_cast<sockaddr_in*>(&storage);
        peer->sin_family = AF_INET;
        peer->sin_port = htons(port);
        peer->sin_addr.s_addr = address.v4();
        length = sizeof *peer;
    }
}

} // namespace quorvex
