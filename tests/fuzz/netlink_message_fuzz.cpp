// The reader of rtnetlink datagrams: any bytes, at any alignment, are read
// without reading outside them, and it agrees with the kernel's own macros
// run over an aligned copy.

#include "platform/linux/netlink_message_filter.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <span>
#include <vector>

namespace {

// The kernel's macros compare the int left with an unsigned length.
#pragma GCC diagnostic ignored "-Wsign-compare"

bool macrosSayWireless(const nlmsghdr* header) {
    if (header->nlmsg_type != RTM_NEWLINK || header->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) {
        return false;
    }
    const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(header));
    int left = static_cast<int>(IFLA_PAYLOAD(header));
    for (auto* attribute = IFLA_RTA(info); RTA_OK(attribute, left);
         attribute = RTA_NEXT(attribute, left)) {
        if (attribute->rta_type == IFLA_WIRELESS) {
            return true;
        }
    }
    return false;
}

bool macrosSayChange(const nlmsghdr* first, std::size_t size) {
    int left = static_cast<int>(size);
    for (auto* header = first; NLMSG_OK(header, left); header = NLMSG_NEXT(header, left)) {
        switch (header->nlmsg_type) {
        case RTM_NEWLINK:
            if (!macrosSayWireless(header)) {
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
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Datagrams are at most 32 KiB where they are read.
    if (size > 32 * 1024) {
        return 0;
    }
    const bool said =
        quorvex::netlinkTellsChange(std::span(reinterpret_cast<const std::byte*>(data), size));
    // Room past the end, so that the macros' pointer steps stay inside the copy.
    std::vector<nlmsghdr> aligned(size / sizeof(nlmsghdr) + 2);
    std::memcpy(aligned.data(), data, size);
    if (said != macrosSayChange(aligned.data(), size)) {
        std::abort();
    }
    return 0;
}
