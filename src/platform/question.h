#pragma once
// The yes/no question the engine may put to the user (the large-correction
// question). The desktop program shows a message box, the headless program
// answers from its options. A stop request withdraws the question.

#include <stop_token>
#include <string>

namespace quorvex {

enum class Answer { Yes, No, Withdrawn };

class Question {
public:
    virtual ~Question() = default;
    // Blocks the calling (engine) thread until the user answers or stop is requested.
    virtual Answer ask(const std::string& title, const std::string& text, std::stop_token stop) = 0;
    // The same question with a line of detail under its text. Where nobody
    // shows the detail, it is dropped.
    virtual Answer askWithDetail(const std::string& title, const std::string& text,
                                 const std::string& detail, std::stop_token stop) {
        (void)detail;
        return ask(title, text, std::move(stop));
    }
};

// Answers every question the same way, at once.
class FixedAnswer : public Question {
public:
    explicit FixedAnswer(Answer answer) : m_answer(answer) {}
    Answer ask(const std::string&, const std::string&, std::stop_token) override {
        return m_answer;
    }

private:
    Answer m_answer;
};

} // namespace quorvex
