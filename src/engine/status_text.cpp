/*
 * Keeps one status message under a mutex. set formats printf-style into a buffer and passes the
 * result to setText, which trims it to MaxLength bytes at a UTF-8 boundary, stores it, increments
 * the generation and then calls the change handler.
 */
#include "engine/status_text.h"

#include <cstdarg>
#include <cstdio>

namespace quorvex {

void StatusText::set(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    // Output longer than 1023 bytes is truncated here; setText then trims it further.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    setText(buffer);
}

void StatusText::setText(std::string text) {
    if (text.size() > MaxLength) {
        // Cut before the character the limit falls into, never inside it:
        // bytes 10xxxxxx continue a UTF-8 sequence.
        std::size_t cut = MaxLength;
        // Example: if bytes 78–79 form one two-byte character, text[79] is a continuation byte, so
        // cut becomes 78 and the whole character is dropped.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        text.resize(cut);
    }
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard lock(m_mutex);
        m_text = text;
        ++m_generation;
        // The handler is copied under the lock and called outside it, so a handler that calls
        // text() or set() does not deadlock on the non-recursive mutex.
        handler = m_changeHandler;
    }
    if (handler) {
        handler(text);
    }
}

void StatusText::setChangeHandler(std::function<void(const std::string&)> handler) {
    std::lock_guard lock(m_mutex);
    m_changeHandler = std::move(handler);
}

std::string StatusText::text() const {
    std::lock_guard lock(m_mutex);
    return m_text;
}

std::uint64_t StatusText::generation() const {
    std::lock_guard lock(m_mutex);
    return m_generation;
}

} // namespace quorvex
