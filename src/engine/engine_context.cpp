/*
 * Implements the shared engine state's services: printf-style event posting that swallows
 * exceptions from the sink, a tray-icon callback guarded by a mutex, a check for other programs
 * keeping the clock, and reporting of failed saves. The check asks the watch beside the loop, then
 * on the loop records what it found and calls done; a name is reported only when it differs from
 * the last one told.
 */
#include "engine/engine_context.h"

#include "config/printable_text.h"
#include "engine/clock_correction.h"
#include "engine/status_formats.h"
#include "eventlog/event_sink.h"
#include "platform/background_task.h"
#include "platform/time_service_watch.h"

#include <cstdarg>
#include <cstdio>
#include <exception>

namespace quorvex {

EngineContext::EngineContext(EngineServices services)
    : ntpEraStart(buildEpochSeconds()), querySlot(services.loop), m_services(services) {}

void EngineContext::postEvent(const char* format, ...) {
    // Messages are formatted into a fixed buffer: at most 1023 characters.
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    try {
        m_services.events.postMessage(buffer);
    } catch (const std::exception&) {
        // Posting never reports failure to its caller.
    }
}

void EngineContext::setTrayIconState(bool synchronized) {
    // The handler is copied under the lock and called outside it, so a handler that calls
    // setTrayIconHandler does not deadlock on the non-recursive mutex.
    std::function<void(bool)> handler;
    {
        std::lock_guard lock(m_trayMutex);
        handler = m_trayHandler;
    }
    if (handler) {
        handler(synchronized);
    }
}

void EngineContext::setTrayIconHandler(std::function<void(bool)> handler) {
    std::lock_guard lock(m_trayMutex);
    m_trayHandler = std::move(handler);
}

void EngineContext::setTimeServiceWatch(TimeServiceWatch* watch) {
    m_timeServiceWatch = watch;
}

std::unique_ptr<BackgroundTask> EngineContext::startTimeServiceCheck(std::function<void()> done) {
    TimeServiceWatch* watch = m_timeServiceWatch;
    if (watch == nullptr) {
        return nullptr;
    }
    return std::make_unique<BackgroundTask>(
        loop(), [this, watch, done = std::move(done)](std::stop_token stop) {
            std::string found = watch->otherTimeService(stop);
            return BackgroundTask::Completion([this, found = std::move(found), done] {
                noteTimeService(found);
                done();
            });
        });
}

void EngineContext::noteTimeService(const std::string& found) {
    // An unchanged finding, including one that stays empty, is not reported again; a change back
    // to nothing only clears the record, silently.
    if (found == m_reportedTimeService) {
        return;
    }
    m_reportedTimeService = found;
    if (found.empty()) {
        return;
    }
    setStatusText(status_formats::AlsoSetting, found.c_str());
    postEvent("Also setting this computer's clock: %s. Two programs that set one clock work "
              "against each other; turn one of them off.",
              found.c_str());
}

void EngineContext::reportSaveError(const char* format, const std::string& reason) {
    // The status line gets the reason as it is; only the copy on standard error goes through
    // printableText.
    statusText.set(format, reason.c_str());
    std::fprintf(stderr, "quorvex: ");
    // The reason may name a path with control characters in it.
    std::fprintf(stderr, format, printableText(reason).c_str());
    std::fprintf(stderr, "\n");
}

} // namespace quorvex
