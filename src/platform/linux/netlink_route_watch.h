#pragma once
// The kernel's own word on the network: an rtnetlink socket subscribed to
// link, address and route changes (IPv4 and IPv6). Each burst of messages
// read at once becomes one NetworkChanged, so bringing a link up (link,
// addresses, routes) is one event, not a dozen. Works without any network
// manager, in the network namespace of the thread that calls start().

#include "platform/system_events.h"

namespace quorvex {

class NetlinkRouteWatch : public SystemEventSource {
public:
    NetlinkRouteWatch() = default;
    ~NetlinkRouteWatch() override;
    NetlinkRouteWatch(const NetlinkRouteWatch&) = delete;
    NetlinkRouteWatch& operator=(const NetlinkRouteWatch&) = delete;

    // False when the socket cannot be made or subscribed. A second start
    // while watching changes nothing.
    bool start(EventLoop& loop, Handler handler) override;
    void stop() override;
    std::string name() const override { return "netlink"; }

private:
    struct Drained {
        bool changed = false; // something in it tells a change
        bool broken = false;  // the socket failed; nothing more comes
    };

    // Reads everything the socket holds.
    static Drained drain(int socket);
    void readSocket();

    int m_socket = -1;
    Handler m_handler;
    EventLoop::Handle m_watch;
};

} // namespace quorvex
