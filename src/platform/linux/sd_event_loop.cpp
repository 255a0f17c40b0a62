// sd-event sources behind the EventLoop registrations. Each registration owns
// its source; sd-event copes with a source freed while it is being
// dispatched, and the callback itself is moved out or kept alive by a local
// reference while it runs, so a callback may end its own registration.

#include "platform/linux/sd_event_loop.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <system_error>
#include <time.h>
#include <unistd.h>
#include <utility>

namespace quorvex {

using namespace std::chrono;

namespace {

std::uint64_t monotonicUs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

// How late sd-event may call a timer of this delay, µs (it is never early).
std::uint64_t accuracyFor(microseconds delay) {
    if (delay < seconds(1)) {
        return 1;
    }
    return static_cast<std::uint64_t>(std::min<microseconds>(delay / 20, seconds(1)).count());
}

class SourceRegistration : public EventLoop::Registration {
public:
    ~SourceRegistration() override { sd_event_source_disable_unref(m_source); }

protected:
    sd_event_source* m_source = nullptr;
};

class TimerRegistration : public SourceRegistration {
public:
    TimerRegistration(sd_event* event, microseconds delay, EventLoop::Callback callback)
        : m_callback(std::move(callback)) {
        const std::uint64_t dueUs =
            monotonicUs() + static_cast<std::uint64_t>(std::max<microseconds>(delay, {}).count());
        const int r = sd_event_add_time(event, &m_source, CLOCK_MONOTONIC, dueUs,
                                        accuracyFor(delay), &TimerRegistration::onTime, this);
        if (r < 0) {
            throw std::system_error(-r, std::generic_category(), "sd_event_add_time");
        }
    }

private:
    static int onTime(sd_event_source*, std::uint64_t, void* userdata) noexcept {
        // A timer fires once: the callback leaves the registration, which it may destroy.
        const EventLoop::Callback callback =
            std::move(static_cast<TimerRegistration*>(userdata)->m_callback);
        if (callback) {
            callback();
        }
        return 0;
    }

    EventLoop::Callback m_callback;
};

class ReadableRegistration : public SourceRegistration {
public:
    ReadableRegistration(sd_event* event, int fd, EventLoop::Callback callback)
        : m_callback(std::make_shared<EventLoop::Callback>(std::move(callback))) {
        const int r =
            sd_event_add_io(event, &m_source, fd, EPOLLIN, &ReadableRegistration::onReadable, this);
        if (r < 0) {
            throw std::system_error(-r, std::generic_category(), "sd_event_add_io");
        }
    }

private:
    static int onReadable(sd_event_source*, int, std::uint32_t, void* userdata) noexcept {
        // Kept alive for the call, in case the callback ends the watch.
        const std::shared_ptr<EventLoop::Callback> callback =
            static_cast<ReadableRegistration*>(userdata)->m_callback;
        (*callback)();
        return 0;
    }

    std::shared_ptr<EventLoop::Callback> m_callback;
};

class SignalRegistration : public EventLoop::Registration {
public:
    explicit SignalRegistration(SdEventLoop::SignalHandler handler)
        : m_handler(std::make_shared<SdEventLoop::SignalHandler>(std::move(handler))) {}
    ~SignalRegistration() override {
        for (sd_event_source* source : m_sources) {
            sd_event_source_disable_unref(source);
        }
    }

    bool add(sd_event* event, int signalNumber) {
        sd_event_source* source = nullptr;
        if (sd_event_add_signal(event, &source, signalNumber, &SignalRegistration::onSignal, this) <
            0) {
            return false;
        }
        m_sources.push_back(source);
        return true;
    }

private:
    static int onSignal(sd_event_source*, const signalfd_siginfo* info, void* userdata) noexcept {
        const std::shared_ptr<SdEventLoop::SignalHandler> handler =
            static_cast<SignalRegistration*>(userdata)->m_handler;
        (*handler)(static_cast<int>(info->ssi_signo));
        return 0;
    }

    std::shared_ptr<SdEventLoop::SignalHandler> m_handler;
    std::vector<sd_event_source*> m_sources;
};

} // namespace

// What helper threads hand over: a queue under a lock and an eventfd that
// wakes the loop. It outlives the loop when a helper keeps it; closed, it
// drops what comes.
class SdEventLoop::PostQueue : public EventLoop::Poster {
public:
    PostQueue() : m_eventFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        if (m_eventFd < 0) {
            throw std::system_error(errno, std::generic_category(), "eventfd");
        }
    }
    ~PostQueue() override { ::close(m_eventFd); }

    int fd() const { return m_eventFd; }

    void post(Callback callback) override {
        const std::lock_guard lock(m_mutex);
        if (!m_open) {
            return; // destroyed here, on the poster's thread: it never ran anywhere
        }
        m_queue.push_back(std::move(callback));
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_eventFd, &one, sizeof one);
    }

    std::deque<Callback> take() {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t read = ::read(m_eventFd, &count, sizeof count);
        const std::lock_guard lock(m_mutex);
        return std::exchange(m_queue, {});
    }

    void close() {
        std::deque<Callback> dropped;
        const std::lock_guard lock(m_mutex);
        m_open = false;
        dropped.swap(m_queue);
    }

private:
    std::mutex m_mutex;
    std::deque<Callback> m_queue;
    bool m_open = true;
    int m_eventFd;
};

SdEventLoop::SdEventLoop() : m_posts(std::make_shared<PostQueue>()) {
    int r = sd_event_new(&m_event);
    if (r >= 0) {
        r = sd_event_add_io(m_event, &m_postSource, m_posts->fd(), EPOLLIN, &SdEventLoop::onPosted,
                            this);
    }
    if (r < 0) {
        sd_event_unref(m_event);
        throw std::system_error(-r, std::generic_category(), "sd-event");
    }
}

SdEventLoop::~SdEventLoop() {
    m_posts->close();
    sd_event_source_disable_unref(m_postSource);
    sd_event_unref(m_event);
}

std::int64_t SdEventLoop::nowUs() const {
    return static_cast<std::int64_t>(monotonicUs());
}

EventLoop::Handle SdEventLoop::addTimer(microseconds delay, Callback callback) {
    return std::make_unique<TimerRegistration>(m_event, delay, std::move(callback));
}

EventLoop::Handle SdEventLoop::watchReadable(int fd, Callback callback) {
    return std::make_unique<ReadableRegistration>(m_event, fd, std::move(callback));
}

std::shared_ptr<EventLoop::Poster> SdEventLoop::poster() {
    return m_posts;
}

int SdEventLoop::onPosted(sd_event_source*, int, std::uint32_t, void* userdata) noexcept {
    auto* self = static_cast<SdEventLoop*>(userdata);
    // What these callbacks post waits for the next round, after timers and
    // descriptors that became ready meanwhile.
    for (Callback& callback : self->m_posts->take()) {
        callback();
    }
    return 0;
}

int SdEventLoop::run() {
    int result = 0;
    while (!m_exitRequested) {
        result = sd_event_run(m_event, UINT64_MAX);
        if (result < 0) {
            break;
        }
    }
    m_exitRequested = false;
    return result < 0 ? result : m_exitCode;
}

void SdEventLoop::exit(int code) {
    m_exitRequested = true;
    m_exitCode = code;
}

bool SdEventLoop::blockSignals(const std::vector<int>& signalNumbers) {
    sigset_t set;
    sigemptyset(&set);
    for (const int number : signalNumbers) {
        sigaddset(&set, number);
    }
    return pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

EventLoop::Handle SdEventLoop::watchSignals(const std::vector<int>& signalNumbers,
                                            SignalHandler handler) {
    // sd-event reads them from a signalfd, which only sees blocked signals.
    if (!blockSignals(signalNumbers)) {
        return nullptr;
    }
    auto registration = std::make_unique<SignalRegistration>(std::move(handler));
    for (const int number : signalNumbers) {
        if (!registration->add(m_event, number)) {
            return nullptr;
        }
    }
    return registration;
}

} // namespace quorvex
