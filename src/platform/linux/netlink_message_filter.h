#pragma once
// What a datagram from the kernel's rtnetlink groups says: whether it tells
// of a change to links, addresses or routes. The bytes are read as they came,
// with no alignment assumed, and nothing outside them is ever read.

#include <cstddef>
#include <span>

namespace quorvex {

// True when one of the messages is a new or removed link, address or route.
// A wireless driver's scans and the like (RTM_NEWLINK with an IFLA_WIRELESS
// attribute) change nothing about the network and do not count. Reading
// stops at the first message whose length does not fit.
bool netlinkTellsChange(std::span<const std::byte> datagram);

} // namespace quorvex
