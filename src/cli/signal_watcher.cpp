#include "cli/signal_watcher.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace quorvex::cli {

namespace {

sigset_t watchedSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

SignalWatcher::SignalWatcher() {
    const sigset_t set = watchedSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    m_fd = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

SignalWatcher::~SignalWatcher() {
    if (m_fd >= 0) {
        close(m_fd);
    }
}

std::optional<int> SignalWatcher::wait(std::chrono::milliseconds timeout) {
    pollfd entry{m_fd, POLLIN, 0};
    const int ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(timeout.count(), 0));
    if (m_fd < 0) {
        // Without a signalfd the signals stay blocked; still keep the pace.
        poll(nullptr, 0, ms);
        return std::nullopt;
    }
    if (poll(&entry, 1, ms) <= 0) {
        return std::nullopt; // time-out, or interrupted: the caller looks again
    }
    signalfd_siginfo info{};
    if (read(m_fd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) {
        return std::nullopt;
    }
    return static_cast<int>(info.ssi_signo);
}

} // namespace quorvex::cli
