/*
 * Installs a handler for each given signal that writes the signal number as one byte into a
 * non-blocking socket pair. A QSocketNotifier on the other end wakes the event loop, and
 * readPending emits received for each byte. The global write end allows only one active relay at a
 * time.
 */
#include "app/signal_relay.h"

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvex::ui {

namespace {

// A signal handler can reach nothing but globals; this one is the write end of
// the relay's socket pair, -1 while no relay exists.
std::atomic<int> relayWriteEnd{-1};

extern "C" void relaySignal(int signalNumber) {
    const int savedErrno = errno;
    // A negative descriptor means no relay exists, so nothing is written; errno is saved and
    // restored because write may change it under the interrupted code.
    const int fd = relayWriteEnd.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        // A full socket already holds a pending shut-down; the byte may go.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

SignalRelay::SignalRelay(std::vector<int> signalNumbers, QObject* parent)
    : QObject(parent), m_signals(std::move(signalNumbers)) {
    // A second relay or a failed socketpair leaves this one inactive, with both sockets at -1.
    if (relayWriteEnd.load() >= 0 ||
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, m_sockets) != 0) {
        m_sockets[0] = m_sockets[1] = -1;
        return;
    }
    relayWriteEnd.store(m_sockets[0]);
    m_notifier = new QSocketNotifier(m_sockets[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalRelay::readPending);

    struct sigaction action {};
    action.sa_handler = relaySignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    m_previous.resize(m_signals.size());
    for (std::size_t i = 0; i < m_signals.size(); ++i) {
        ::sigaction(m_signals[i], &action, &m_previous[i]);
    }
}

SignalRelay::~SignalRelay() {
    if (!m_notifier) {
        return;
    }
    for (std::size_t i = 0; i < m_signals.size(); ++i) {
        ::sigaction(m_signals[i], &m_previous[i], nullptr);
    }
    relayWriteEnd.store(-1);
    delete m_notifier;
    ::close(m_sockets[0]);
    ::close(m_sockets[1]);
}

void SignalRelay::readPending() {
    unsigned char bytes[16];
    ssize_t count;
    // Reads until the non-blocking socket is empty, so several signals that queued up meanwhile
    // are all emitted.
    while ((count = ::read(m_sockets[1], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < count; ++i) {
            emit received(bytes[i]);
        }
    }
}

} // namespace quorvex::ui
