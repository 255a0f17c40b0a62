#pragma once
// The yes/no question the engine may put to the user (the large-correction
// question, the one about the system's own synchronisation). The desktop
// program shows a message box, the headless program answers from its options
// or its terminal. Nobody waits for the answer: it comes to a handler on the
// event loop, and withdrawing the question (destroying what ask() returned)
// closes it and drops the answer.

#include "platform/event_loop.h"

#include <functional>
#include <memory>
#include <string>

namespace quorvex {

enum class Answer { Yes, No, Withdrawn };

class Question {
public:
    // A question on screen; destroying it withdraws it.
    class Pending {
    public:
        virtual ~Pending() = default;
    };
    using Done = std::function<void(Answer)>;

    virtual ~Question() = default;
    // Puts the question; done gets the answer later on the loop's thread,
    // never within this call. detail: a line under the text; where nobody
    // shows it, it is dropped.
    virtual std::unique_ptr<Pending> ask(const std::string& title, const std::string& text,
                                         const std::string& detail, Done done) = 0;
};

// Answers every question the same way, through the loop.
class FixedAnswer : public Question {
public:
    FixedAnswer(EventLoop& loop, Answer answer) : m_loop(loop), m_answer(answer) {}
    std::unique_ptr<Pending> ask(const std::string& title, const std::string& text,
                                 const std::string& detail, Done done) override;

private:
    EventLoop& m_loop;
    Answer m_answer;
};

// An answer known at once, handed over through the loop; for questions that
// need nobody.
std::unique_ptr<Question::Pending> answerSoon(EventLoop& loop, Answer answer, Question::Done done);

} // namespace quorvex
