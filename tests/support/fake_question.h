#pragma once
// A question that answers Yes or No at once, or never (until withdrawn), and
// keeps what it was asked.

#include "platform/question.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace quorvex::testing {

class FakeQuestion : public Question {
public:
    enum class Mode { Yes, No, Never };

    struct Asked {
        std::string title;
        std::string text;
        std::string detail;
    };

    explicit FakeQuestion(Mode mode = Mode::No) : m_mode(mode) {}

    Answer ask(const std::string& title, const std::string& text, std::stop_token stop) override;
    Answer askWithDetail(const std::string& title, const std::string& text,
                         const std::string& detail, std::stop_token stop) override;

    void setMode(Mode mode);
    // Runs on the asking thread before the answer, e.g. to let time pass.
    void setWhileOpen(std::function<void()> action);
    std::vector<Asked> asked() const;
    // Waits until the question has been asked at least once.
    bool waitUntilAsked(std::chrono::milliseconds timeout) const;
    // How many questions were withdrawn by a stop request.
    int withdrawn() const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable_any m_changed;
    Mode m_mode;
    std::function<void()> m_whileOpen;
    std::vector<Asked> m_asked;
    int m_withdrawn = 0;
    std::string m_detail; // of the question being asked
};

} // namespace quorvex::testing
