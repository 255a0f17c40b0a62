#pragma once
// SIGTERM, SIGINT and SIGHUP as readable events: the signals are blocked in
// every thread and read from a signalfd, so no work ever runs in a handler.
// Construct it before any other thread exists, so that they inherit the mask.
// The same wait also returns when another thread calls wake() (the end of an
// update) or when the watched settings file is written, so the main thread
// sleeps until something is to be done instead of polling.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace quorvex::cli {

class SignalWatcher {
public:
    SignalWatcher();
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

    // Waits up to timeout for one of the signals; returns its number. Returns
    // empty on a time-out, a wake() or a change of the watched file.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    // Ends a wait() in progress, or the next one. Safe from any thread.
    void wake();
    // Makes wait() return when this file is written, replaced or removed. The
    // folder is watched, since an atomic save replaces the file.
    void watchFile(const std::filesystem::path& file);
    // Whether the watched file changed since the last call.
    bool takeFileChanged();

private:
    void drainFileEvents();

    int m_fd = -1;
    int m_wakeFd = -1;
    int m_inotifyFd = -1;
    std::string m_watchedName;
    bool m_fileChanged = false;
};

} // namespace quorvex::cli
