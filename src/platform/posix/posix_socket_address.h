#pragma once
// The sockaddr of an address of either family, for connect and sendto.

#include "platform/ip_address.h"

#include <sys/socket.h>

namespace quorvex {

struct PosixSocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;

    PosixSocketAddress(const IpAddress& address, std::uint16_t port);
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
    int family() const { return storage.ss_family; }
};

} // namespace quorvex
