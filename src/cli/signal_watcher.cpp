/*
 * Turns the three stop signals, a wake request and writes to one settings file into readiness on
 * up to three descriptors that a single poll() waits on. The constructor blocks the signals and
 * opens a signalfd and an eventfd, and watchFile() adds an inotify descriptor the first time it is
 * called. Whenever the wake counter and the inotify queue are ready, wait() empties them. A change
 * to the watched name is recorded in m_fileChanged for takeFileChanged() to report, and wait()
 * returns a number only when a signal was read. The destructor closes whichever descriptors were
 * opened.
 */
#include "cli/signal_watcher.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <utility>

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
    // The signals must be blocked before they are read from the signalfd: one left unblocked would
    // still take its default action and end the process instead of waiting in the queue. Only the
    // calling thread's mask changes here.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    m_fd = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

SignalWatcher::~SignalWatcher() {
    for (const int fd : {m_fd, m_wakeFd, m_inotifyFd}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

void SignalWatcher::wake() {
    if (m_wakeFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(m_wakeFd, &one, sizeof one);
    }
}

void SignalWatcher::watchFile(const std::filesystem::path& file) {
    if (m_inotifyFd < 0) {
        m_inotifyFd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    }
    if (m_inotifyFd < 0) {
        return; // no watch: changes are noticed at the next scheduled wake-up
    }
    const std::filesystem::path folder =
        file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    m_watchedName = file.filename().string();
    inotify_add_watch(m_inotifyFd, folder.c_str(),
                      IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE);
}

bool SignalWatcher::takeFileChanged() {
    return std::exchange(m_fileChanged, false);
}

void SignalWatcher::drainFileEvents() {
    alignas(inotify_event) std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t length = read(m_inotifyFd, buffer.data(), buffer.size());
        if (length <= 0) {
            return;
        }
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
            if (event->len > 0 && m_watchedName == event->name) {
                m_fileChanged = true;
            }
            // Each record is the fixed header plus len bytes of NUL-padded name; with a 16-byte
            // header and len 16, the next record starts 32 bytes on.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

std::optional<int> SignalWatcher::wait(std::chrono::milliseconds timeout) {
    std::array<pollfd, 3> entries{pollfd{m_fd, POLLIN, 0}, pollfd{m_wakeFd, POLLIN, 0},
                                  pollfd{m_inotifyFd, POLLIN, 0}};
    // At most one day keeps the int conversion in range, and at least 0 keeps poll() from waiting
    // forever: a timeout of -5 ms becomes 0 and returns at once.
    const int ms = static_cast<int>(
        std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, 24 * 3600 * 1000));
    // poll() skips the negative descriptors of what is not there.
    if (poll(entries.data(), entries.size(), ms) <= 0) {
        return std::nullopt; // time-out, or interrupted: the caller looks again
    }
    // Reading the 8-byte counter resets it, so several wake() calls end only one wait.
    if (entries[1].revents != 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t drained = read(m_wakeFd, &count, sizeof count);
    }
    // Drained before the signal is looked at, so a file change is recorded even when this call
    // returns a signal.
    if (entries[2].revents != 0) {
        drainFileEvents();
    }
    if (entries[0].revents == 0) {
        return std::nullopt;
    }
    signalfd_siginfo info{};
    // One signal per call; any others stay queued and make the next wait() return at once.
    if (read(m_fd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) {
        return std::nullopt;
    }
    return static_cast<int>(info.ssi_signo);
}

} // namespace quorvex::cli
