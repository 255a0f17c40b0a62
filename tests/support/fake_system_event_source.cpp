/*
 * Keeps the handler under a mutex so tests may start, stop and emit from different threads. emit()
 * calls the handler while holding the lock, so the handler must not call start() or stop() on this
 * source.
 */
#include "support/fake_system_event_source.h"

namespace quorvex::testing {

bool FakeSystemEventSource::start(EventLoop&, Handler handler) {
    return start(std::move(handler));
}

bool FakeSystemEventSource::start(Handler handler) {
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
    return true;
}

void FakeSystemEventSource::stop() {
    std::lock_guard lock(m_mutex);
    m_handler = nullptr;
}

bool FakeSystemEventSource::emit(SystemEvent event) {
    std::lock_guard lock(m_mutex);
    if (!m_handler) {
        return false;
    }
    m_handler(event);
    return true;
}

} // namespace quorvex::testing
