/*
 * Serves scripted UDP replies on a loopback port for tests. The constructor binds a datagram
 * socket to loopback with a port the system picks, reads that port back, and only then starts the
 * thread that runs serve. serve waits in short poll slices so that a stop request is seen within a
 * few milliseconds. For each datagram it receives, it counts the request and sends every datagram
 * the script returns back to the sender's address. The destructor stops and joins the thread
 * before closing the socket, so serve never polls a closed descriptor.
 */
#include "support/scripted_udp_server.h"

#include <arpa/inet.h>
#include <array>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvex::testing {

namespace {
// How often the server thread looks for a stop request, milliseconds.
constexpr int PollSliceMs = 5;
} // namespace

ScriptedUdpServer::ScriptedUdpServer(Script script) : m_script(std::move(script)) {
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        throw std::runtime_error("no UDP socket for the scripted server");
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    local.sin_port = 0; // the system picks a free port
    socklen_t length = sizeof local;
    // With port 0 the port is known only after bind, so getsockname reads back the one chosen.
    if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        ::close(m_fd);
        throw std::runtime_error("cannot bind the scripted server");
    }
    m_port = ntohs(local.sin_port);
    // Started last, once m_fd, m_port and m_script are ready, since serve reads them from its own
    // thread.
    m_thread = std::jthread([this](std::stop_token stop) { serve(stop); });
}

ScriptedUdpServer::~ScriptedUdpServer() {
    m_thread.request_stop();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    ::close(m_fd);
}

std::string ScriptedUdpServer::address() const {
    return "127.0.0.1:" + std::to_string(m_port);
}

ScriptedUdpServer::Script ScriptedUdpServer::sntp(ReplyScript script,
                                                  std::function<UtcTime()> serverTime) {
    // serverTime is called once per request, so each reply carries the clock's reading at the
    // moment it is built.
    return [script, serverTime = std::move(serverTime)](std::span<const std::byte> request) {
        return scriptedReplies(script, request, serverTime());
    };
}

void ScriptedUdpServer::serve(std::stop_token stop) {
    std::array<std::byte, 1024> buffer{};
    while (!stop.stop_requested()) {
        pollfd waiting{m_fd, POLLIN, 0};
        // A timeout or a poll error both loop back to the stop check.
        if (::poll(&waiting, 1, PollSliceMs) <= 0) {
            continue;
        }
        sockaddr_in peer{};
        socklen_t peerLength = sizeof peer;
        // A datagram longer than the 1024-byte buffer arrives cut to that length.
        const ssize_t size = ::recvfrom(m_fd, buffer.data(), buffer.size(), 0,
                                        reinterpret_cast<sockaddr*>(&peer), &peerLength);
        if (size < 0) {
            continue;
        }
        // Counted before the script runs, also when it returns no reply; the atomic lets the test
        // thread read it.
        ++m_requests;
        for (const Datagram& reply :
             m_script(std::span{buffer}.first(static_cast<std::size_t>(size)))) {
            ::sendto(m_fd, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&peer),
                     peerLength);
        }
    }
}

} // namespace quorvex::testing
