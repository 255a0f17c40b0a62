#include "support/fake_question.h"

#include <utility>

namespace quorvex::testing {

Answer FakeQuestion::askWithDetail(const std::string& title, const std::string& text,
                                   const std::string& detail, std::stop_token stop) {
    {
        std::lock_guard lock(m_mutex);
        m_detail = detail;
    }
    return ask(title, text, std::move(stop));
}

Answer FakeQuestion::ask(const std::string& title, const std::string& text, std::stop_token stop) {
    std::function<void()> whileOpen;
    Mode mode;
    {
        std::lock_guard lock(m_mutex);
        m_asked.push_back({title, text, std::exchange(m_detail, {})});
        whileOpen = m_whileOpen;
        mode = m_mode;
    }
    m_changed.notify_all();
    if (whileOpen) {
        whileOpen();
    }
    switch (mode) {
    case Mode::Yes:
        return Answer::Yes;
    case Mode::No:
        return Answer::No;
    case Mode::Never:
        break;
    }
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, stop, [] { return false; });
    ++m_withdrawn;
    return Answer::Withdrawn;
}

void FakeQuestion::setMode(Mode mode) {
    std::lock_guard lock(m_mutex);
    m_mode = mode;
}

void FakeQuestion::setWhileOpen(std::function<void()> action) {
    std::lock_guard lock(m_mutex);
    m_whileOpen = std::move(action);
}

std::vector<FakeQuestion::Asked> FakeQuestion::asked() const {
    std::lock_guard lock(m_mutex);
    return m_asked;
}

bool FakeQuestion::waitUntilAsked(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [this] { return !m_asked.empty(); });
}

int FakeQuestion::withdrawn() const {
    std::lock_guard lock(m_mutex);
    return m_withdrawn;
}

} // namespace quorvex::testing
