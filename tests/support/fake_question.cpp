/*
 * A question service for tests that records each question asked and, as its mode says, answers yes
 * or no after a set delay on the loop, or never. Each pending question counts as open until it is
 * answered or dropped, and one dropped unanswered also counts as withdrawn.
 */
#include "support/fake_question.h"

#include <optional>
#include <utility>

namespace quorvex::testing {

class FakeQuestion::FakePending : public Question::Pending {
public:
    FakePending(FakeQuestion& question, std::optional<Answer> answer, Done done)
        : m_question(question) {
        ++m_question.m_open;
        if (answer) {
            m_timer = m_question.m_loop.addTimer(m_question.m_delay,
                                                 [this, answer = *answer, done = std::move(done)] {
                                                     m_answered = true;
                                                     // The count drops before done runs, so a check
                                                     // inside done no longer sees this question as open.
                                                     --m_question.m_open;
                                                     done(answer);
                                                 });
        }
    }
    ~FakePending() override {
        if (!m_answered) {
            --m_question.m_open;
            ++m_question.m_withdrawn;
        }
    }

private:
    FakeQuestion& m_question;
    EventLoop::Handle m_timer;
    bool m_answered = false;
};

std::unique_ptr<Question::Pending> FakeQuestion::ask(const std::string& title,
                                                     const std::string& text,
                                                     const std::string& detail, Done done) {
    m_asked.push_back({title, text, detail});
    std::optional<Answer> answer;
    // Any other mode leaves answer empty, so no timer is set and the question stays open until it
    // is withdrawn.
    if (m_mode == Mode::Yes) {
        answer = Answer::Yes;
    } else if (m_mode == Mode::No) {
        answer = Answer::No;
    }
    return std::make_unique<FakePending>(*this, answer, std::move(done));
}

} // namespace quorvex::testing
