// Answers that need nobody.

#include "platform/question.h"

namespace quorvex {

namespace {

class TimerPending : public Question::Pending {
public:
    explicit TimerPending(EventLoop::Handle timer) : m_timer(std::move(timer)) {}

private:
    EventLoop::Handle m_timer;
};

} // namespace

// A zero-delay timer hands the answer over on a later turn of the loop, never within this call;
// the returned object holds only the timer's handle.
std::unique_ptr<Question::Pending> answerSoon(EventLoop& loop, Answer answer, Question::Done done) {
    return std::make_unique<TimerPending>(loop.addTimer(
        std::chrono::microseconds{0}, [answer, done = std::move(done)] { done(answer); }));
}

// The title, text and detail are ignored: the answer is fixed.
std::unique_ptr<Question::Pending> FixedAnswer::ask(const std::string&, const std::string&,
                                                    const std::string&, Done done) {
    return answerSoon(m_loop, m_answer, std::move(done));
}

} // namespace quorvex
