#pragma once
// A question that answers Yes or No (at once or after a while of the loop's
// time), or never until withdrawn, and keeps what it was asked.

#include "platform/question.h"

#include <chrono>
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

    explicit FakeQuestion(EventLoop& loop, Mode mode = Mode::No) : m_loop(loop), m_mode(mode) {}

    std::unique_ptr<Pending> ask(const std::string& title, const std::string& text,
                                 const std::string& detail, Done done) override;

    void setMode(Mode mode) { m_mode = mode; }
    // How long the question stands open before its answer, on the loop's clock.
    void setAnswerDelay(std::chrono::microseconds delay) { m_delay = delay; }
    const std::vector<Asked>& asked() const { return m_asked; }
    // How many questions were withdrawn before they were answered.
    int withdrawn() const { return m_withdrawn; }
    // Whether a question stands open now.
    bool open() const { return m_open > 0; }

private:
    class FakePending;

    EventLoop& m_loop;
    Mode m_mode;
    std::chrono::microseconds m_delay{0};
    std::vector<Asked> m_asked;
    int m_withdrawn = 0;
    int m_open = 0;
};

} // namespace quorvex::testing
