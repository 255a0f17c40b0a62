// inotify on the folder, the events filtered by the file's name.

#include "platform/linux/file_change_watch.h"

#include <array>
#include <sys/inotify.h>
#include <unistd.h>

namespace quorvex {

FileChangeWatch::FileChangeWatch(EventLoop& loop, const std::filesystem::path& file,
                                 std::function<void()> onChange)
    : m_name(file.filename().string()), m_onChange(std::move(onChange)) {
    m_inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (m_inotify < 0) {
        return;
    }
    const std::filesystem::path folder =
        file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    if (::inotify_add_watch(m_inotify, folder.c_str(),
                            IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE) < 0) {
        ::close(m_inotify);
        m_inotify = -1;
        return;
    }
    m_watch = loop.watchReadable(m_inotify, [this] { readEvents(); });
}

FileChangeWatch::~FileChangeWatch() {
    m_watch.reset(); // before the descriptor closes
    if (m_inotify >= 0) {
        ::close(m_inotify);
    }
}

void FileChangeWatch::readEvents() {
    bool changed = false;
    alignas(inotify_event) std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t length = ::read(m_inotify, buffer.data(), buffer.size());
        if (length <= 0) {
            break; // EAGAIN: all read
        }
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
            // An overflow lost events, perhaps this file's.
            if ((event->mask & IN_Q_OVERFLOW) != 0 || (event->len > 0 && m_name == event->name)) {
                changed = true;
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    if (changed) {
        // A copy: the owner may destroy this watch in it.
        const std::function<void()> onChange = m_onChange;
        onChange();
    }
}

} // namespace quorvex
