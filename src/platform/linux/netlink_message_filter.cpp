// The layouts are the kernel's (linux/netlink.h, linux/rtnetlink.h), in the
// machine's byte order; headers are copied out rather than cast in place.

#include "platform/linux/netlink_message_filter.h"

#include <cstdint>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

namespace quorvex {

namespace {

// Rounds up to the next multiple of 4, the netlink message alignment: 37 becomes 40, and 40 stays
// 40.
constexpr std::size_t align4(std::size_t n) {
    return (n + 3) & ~std::size_t{3};
}

// Copies into a local, so a header at any byte offset is read without an aligned cast; callers
// check that at plus sizeof(T) fits in bytes first.
template <typename T> T readAt(std::span<const std::byte> bytes, std::size_t at) {
    T value;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

// message: one whole netlink message, its header included.
bool isWirelessChatter(std::span<const std::byte> message) {
    const std::size_t attributesAt = NLMSG_SPACE(sizeof(ifinfomsg));
    // Too short to hold an ifinfomsg: no attributes to look at, so the message is not chatter and
    // counts as a change.
    if (message.size() < NLMSG_LENGTH(sizeof(ifinfomsg))) {
        return false;
    }
    std::span<const std::byte> left = message.subspan(std::min(attributesAt, message.size()));
    while (left.size() >= sizeof(rtattr)) {
        const auto attribute = readAt<rtattr>(left, 0);
        // A malformed attribute ends the search, and the link message then counts as a change.
        if (attribute.rta_len < sizeof(rtattr) || attribute.rta_len > left.size()) {
            return false;
        }
        if (attribute.rta_type == IFLA_WIRELESS) {
            return true;
        }
        const std::size_t step = RTA_ALIGN(attribute.rta_len);
        // A step that reaches or passes the end of the message means no further attribute follows.
        if (step >= left.size()) {
            return false;
        }
        left = left.subspan(step);
    }
    return false;
}

} // namespace

bool netlinkTellsChange(std::span<const std::byte> datagram) {
    std::span<const std::byte> left = datagram;
    while (left.size() >= sizeof(nlmsghdr)) {
        const auto header = readAt<nlmsghdr>(left, 0);
        // A length below the header's size could never move the loop forward, and one above what
        // is left would read past the datagram.
        if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > left.size()) {
            return false;
        }
        switch (header.nlmsg_type) {
        case RTM_NEWLINK:
            // Only this message's bytes go in, so an attribute scan never runs into the next
            // message.
            if (!isWirelessChatter(left.first(header.nlmsg_len))) {
                return true;
            }
            break;
        case RTM_DELLINK:
        case RTM_NEWADDR:
        case RTM_DELADDR:
        case RTM_NEWROUTE:
        case RTM_DELROUTE:
            return true;
        default:
            break;
        }
        // For example, a 37-byte message moves 40 bytes on; if that reaches the datagram's end, no
        // message follows.
        const std::size_t step = align4(header.nlmsg_len);
        if (step >= left.size()) {
            return false;
        }
        left = left.subspan(step);
    }
    return false;
}

} // namespace quorvex
