#pragma once
// A real UDP server on a free loopback port, run by a thread of its own, that
// answers each datagram with what a script returns for it (possibly nothing).

#include "support/scripted_reply.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace quorvex::testing {

class ScriptedUdpServer {
public:
    using Script = std::function<std::vector<Datagram>(std::span<const std::byte> request)>;

    explicit ScriptedUdpServer(Script script);
    ~ScriptedUdpServer();
    ScriptedUdpServer(const ScriptedUdpServer&) = delete;
    ScriptedUdpServer& operator=(const ScriptedUdpServer&) = delete;

    // An SNTP server following the reply script, with serverTime() as its clock.
    static Script sntp(ReplyScript script, std::function<UtcTime()> serverTime);

    std::uint16_t port() const { return m_port; }
    // "127.0.0.1:PORT"
    std::string address() const;
    int requests() const { return m_requests.load(); }

private:
    void serve(std::stop_token stop);

    Script m_script;
    int m_fd = -1;
    std::uint16_t m_port = 0;
    std::atomic<int> m_requests{0};
    std::jthread m_thread;
};

} // namespace quorvex::testing
