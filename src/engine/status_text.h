#pragma once
// The one-line progress message of the status bar. Written printf-style from
// any thread, replaced and read as a whole, at most 79 characters.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace quorvex {

class StatusText {
public:
    static constexpr std::size_t MaxLength = 79;

    void set(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void setText(std::string text);
    std::string text() const;
    // Grows by one with every set, so a reader can tell a repeated message.
    std::uint64_t generation() const;
    // Called with the new text after every set, on the setting thread, outside
    // the lock. A headless program prints the messages through it; it must not wait.
    void setChangeHandler(std::function<void(const std::string&)> handler);

private:
    mutable std::mutex m_mutex;
    std::string m_text;
    std::uint64_t m_generation = 0;
    std::function<void(const std::string&)> m_changeHandler;
};

} // namespace quorvex
