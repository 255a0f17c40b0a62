// org.freedesktop.login1.Manager.PrepareForSleep (b): true -> Suspending,
// false -> Resumed.

#include "platform/linux/logind_sleep_watch.h"

namespace quorvex {

LogindSleepWatch::LogindSleepWatch(std::optional<std::string> busAddress)
    : m_watch(std::move(busAddress), {"org.freedesktop.login1", "/org/freedesktop/login1",
                                      "org.freedesktop.login1.Manager", "PrepareForSleep"}) {}

LogindSleepWatch::~LogindSleepWatch() {
    stop();
}

bool LogindSleepWatch::start(EventLoop& loop, Handler handler) {
    return m_watch.start(loop, [handler = std::move(handler)](sd_bus_message* message) {
        int sleeping = 0;
        // A signal with other arguments than the one boolean is not logind's.
        if (sd_bus_message_read(message, "b", &sleeping) < 0) {
            return;
        }
        handler(sleeping != 0 ? SystemEvent::Suspending : SystemEvent::Resumed);
    });
}

void LogindSleepWatch::stop() {
    m_watch.stop();
}

} // namespace quorvex
