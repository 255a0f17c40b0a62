// Dotted-decimal IPv4 text, as the network reads it.

#include "platform/network.h"

#include "platform/tcp_stream.h"

namespace quorvex {

std::optional<Ipv4Address> Network::parseAddress(const std::string& text) const {
    return parseIpv4(text);
}

std::unique_ptr<TcpStream> Network::openTcp() {
    return nullptr;
}

} // namespace quorvex
