#pragma once
// The engine's questions answered from the command line: the large-correction
// question by --yes/--no, or, without either and at a terminal, by the user
// at the terminal as the window asks it; the one about the system's automatic
// synchronisation by --disable-system-sync. A question answered No says how
// to answer Yes. The answer comes through the loop, as any answer does.

#include "platform/question.h"

#include <functional>
#include <optional>
#include <string>

namespace quorvex::cli {

class HeadlessQuestion : public Question {
public:
    // largeCorrection: the answer given on the command line; empty: ask at the
    // terminal (inputFd). tell: prints a line for the user (the app's printer);
    // prompt: writes the question without a line break.
    HeadlessQuestion(EventLoop& loop, std::optional<Answer> largeCorrection, bool disableSystemSync,
                     std::function<void(const std::string&)> tell,
                     std::function<void(const std::string&)> prompt = {}, int inputFd = 0);
    std::unique_ptr<Pending> ask(const std::string& title, const std::string& text,
                                 const std::string& detail, Done done) override;

private:
    class TerminalPending;

    EventLoop& m_loop;
    std::optional<Answer> m_largeCorrection;
    bool m_disableSystemSync;
    std::function<void(const std::string&)> m_tell;
    std::function<void(const std::string&)> m_prompt;
    int m_inputFd;
};

} // namespace quorvex::cli
