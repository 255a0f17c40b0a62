#pragma once
// Tells when a file was written, replaced or removed: inotify on its folder,
// since a save that replaces the file atomically (write a temporary, rename
// it over) never touches the file that was watched. Works on any event loop.

#include "platform/event_loop.h"

#include <filesystem>
#include <functional>
#include <string>

namespace quorvex {

class FileChangeWatch {
public:
    // Calls onChange on the loop's thread after each burst of changes to
    // file. Without inotify (or the folder) it watches nothing: changes are
    // then noticed whenever the owner looks next.
    FileChangeWatch(EventLoop& loop, const std::filesystem::path& file,
                    std::function<void()> onChange);
    ~FileChangeWatch();
    FileChangeWatch(const FileChangeWatch&) = delete;
    FileChangeWatch& operator=(const FileChangeWatch&) = delete;

    bool watching() const { return m_watch != nullptr; }

private:
    void readEvents();

    int m_inotify = -1;
    std::string m_name;
    std::function<void()> m_onChange;
    EventLoop::Handle m_watch;
};

} // namespace quorvex
