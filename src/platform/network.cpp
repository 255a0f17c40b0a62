// Dotted-decimal IPv4 text, as the network reads it.

#include "platform/network.h"

namespace quorvex {

std::optional<Ipv4Address> Network::parseAddress(const std::string& text) const {
    return parseIpv4(text);
}

} // namespace quorvex
