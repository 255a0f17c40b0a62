// Timers through QObject::startTimer on one host object, which also parents
// the socket notifiers and receives the queued calls. A registration never
// calls its callback after it is destroyed: a timer is killed, a notifier
// disabled and disconnected at once (and deleted later, since it may be the
// one whose signal is being delivered).

#include "app/qt_event_loop.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimerEvent>
#include <mutex>
#include <stdexcept>
#include <time.h>
#include <unordered_map>

namespace quorvex::ui {

using namespace std::chrono;

namespace {

class TimerHost : public QObject {
public:
    struct TimerKey {
        int id = 0;
        std::uint64_t serial = 0; // Qt reuses ids; the serial tells this timer from a later one
    };

    TimerKey startOneShot(microseconds delay, EventLoop::Callback callback) {
        const milliseconds ms = ceil<milliseconds>(std::max(delay, microseconds::zero()));
        const int id = startTimer(ms, ms < seconds(1) ? Qt::PreciseTimer : Qt::CoarseTimer);
        if (id == 0) {
            throw std::runtime_error("no timer to be had");
        }
        const TimerKey key{id, ++m_serial};
        m_timers[id] = Entry{key.serial, std::move(callback)};
        return key;
    }

    void cancel(TimerKey key) {
        const auto entry = m_timers.find(key.id);
        if (entry != m_timers.end() && entry->second.serial == key.serial) {
            killTimer(key.id);
            m_timers.erase(entry);
        }
    }

protected:
    void timerEvent(QTimerEvent* event) override {
        const int id = event->timerId();
        const auto entry = m_timers.find(id);
        if (entry == m_timers.end()) {
            return;
        }
        killTimer(id);
        // Out of the table before it runs: it may destroy its registration.
        const EventLoop::Callback callback = std::move(entry->second.callback);
        m_timers.erase(entry);
        if (callback) {
            callback();
        }
    }

private:
    struct Entry {
        std::uint64_t serial = 0;
        EventLoop::Callback callback;
    };
    std::unordered_map<int, Entry> m_timers;
    std::uint64_t m_serial = 0;
};

class TimerRegistration : public EventLoop::Registration {
public:
    TimerRegistration(TimerHost* host, microseconds delay, EventLoop::Callback callback)
        : m_host(host), m_key(host->startOneShot(delay, std::move(callback))) {}
    ~TimerRegistration() override {
        if (m_host) {
            m_host->cancel(m_key);
        }
    }

private:
    QPointer<TimerHost> m_host;
    TimerHost::TimerKey m_key;
};

class ReadableRegistration : public EventLoop::Registration {
public:
    ReadableRegistration(QObject* host, int fd, EventLoop::Callback callback)
        : m_notifier(new QSocketNotifier(fd, QSocketNotifier::Read, host)) {
        auto shared = std::make_shared<EventLoop::Callback>(std::move(callback));
        QObject::connect(m_notifier, &QSocketNotifier::activated, m_notifier, [shared] {
            // Kept alive for the call, in case the callback ends the watch.
            const std::shared_ptr<EventLoop::Callback> running = shared;
            (*running)();
        });
    }
    ~ReadableRegistration() override {
        if (m_notifier) {
            m_notifier->setEnabled(false);
            QObject::disconnect(m_notifier, nullptr, nullptr, nullptr);
            m_notifier->deleteLater();
        }
    }

private:
    QPointer<QSocketNotifier> m_notifier;
};

} // namespace

// Queued calls to the host. Closed when the loop goes, after which posts are
// dropped; the lock keeps a post from reaching a host being destroyed.
class QtEventLoop::QueuedPoster : public EventLoop::Poster {
public:
    explicit QueuedPoster(QObject* host) : m_host(host) {}

    void post(Callback callback) override {
        const std::lock_guard lock(m_mutex);
        if (m_host != nullptr) {
            QMetaObject::invokeMethod(m_host, std::move(callback), Qt::QueuedConnection);
        }
    }

    void close() {
        const std::lock_guard lock(m_mutex);
        m_host = nullptr;
    }

private:
    std::mutex m_mutex;
    QObject* m_host;
};

QtEventLoop::QtEventLoop()
    : m_host(std::make_unique<TimerHost>()),
      m_poster(std::make_shared<QueuedPoster>(m_host.get())) {}

QtEventLoop::~QtEventLoop() {
    m_poster->close();
    // Qt drops the calls still queued for the host, and deletes its notifiers.
    m_host.reset();
}

std::int64_t QtEventLoop::nowUs() const {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

EventLoop::Handle QtEventLoop::addTimer(microseconds delay, Callback callback) {
    return std::make_unique<TimerRegistration>(static_cast<TimerHost*>(m_host.get()), delay,
                                               std::move(callback));
}

EventLoop::Handle QtEventLoop::watchReadable(int fd, Callback callback) {
    return std::make_unique<ReadableRegistration>(m_host.get(), fd, std::move(callback));
}

std::shared_ptr<EventLoop::Poster> QtEventLoop::poster() {
    return m_poster;
}

} // namespace quorvex::ui
