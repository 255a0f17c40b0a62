#include "engine/route_check.h"

#include "engine/time_query.h"
#include "platform/network.h"

namespace quorvex {

namespace {

// Documentation addresses (RFC 5737, RFC 3849): never a real host, so only a
// default route leads there. Nothing is ever sent to them.
constexpr const char* AnywhereV4 = "192.0.2.1";
constexpr const char* AnywhereV6 = "2001:db8::1";

// Where the server was, or may be, as far as it is known without a lookup.
std::vector<IpAddress> candidateAddresses(const ServerRecord& server) {
    std::vector<IpAddress> out;
    const auto endpoint = parseServerEndpoint(server.ServerAddress);
    if (endpoint) {
        if (const auto literal = IpAddress::parse(endpoint->host)) {
            return {*literal};
        }
    }
    if (const auto v6 = IpAddress::parse(server.IPv6Address)) {
        out.push_back(*v6);
    }
    if (server.IPAddress != 0) {
        out.push_back(IpAddress::fromV4(server.IPAddress));
    }
    if (out.empty()) {
        out.push_back(*IpAddress::parse(AnywhereV4));
        out.push_back(*IpAddress::parse(AnywhereV6));
    }
    return out;
}

} // namespace

bool RouteCheck::routable(const IpAddress& address) const {
    const auto socket = m_network.openUdp();
    return socket && socket->connect(address, 123);
}

bool RouteCheck::anyServerRoutable(const std::vector<ServerRecord>& servers) const {
    for (const ServerRecord& server : servers) {
        for (const IpAddress& address : candidateAddresses(server)) {
            if (routable(address)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace quorvex
