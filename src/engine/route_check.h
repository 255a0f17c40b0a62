#pragma once
// Whether the system has a route towards any server of the list. A UDP
// socket is connected, which sends nothing: the kernel only looks the route
// up. A server given by name is looked for at the address it last had; a name
// never resolved stands for "somewhere out there" and needs a default route.
// No name is looked up, since resolving needs the network this is to find.

#include "config/server_record.h"
#include "platform/ip_address.h"

#include <vector>

namespace quorvex {

class Network;

class RouteCheck {
public:
    explicit RouteCheck(Network& network) : m_network(network) {}

    bool anyServerRoutable(const std::vector<ServerRecord>& servers) const;

private:
    bool routable(const IpAddress& address) const;

    Network& m_network;
};

} // namespace quorvex
