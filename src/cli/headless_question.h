#pragma once
// The engine's questions answered from the command line: the large-correction
// question by --yes/--no, the one about the system's automatic synchronisation
// by --disable-system-sync. A question answered No says how to answer Yes.
// The answer comes through the loop, as any answer does.

#include "platform/question.h"

#include <functional>
#include <string>

namespace quorvex::cli {

class HeadlessQuestion : public Question {
public:
    // tell: prints a line for the user (the app's own printer).
    HeadlessQuestion(EventLoop& loop, Answer largeCorrection, bool disableSystemSync,
                     std::function<void(const std::string&)> tell);
    std::unique_ptr<Pending> ask(const std::string& title, const std::string& text,
                                 const std::string& detail, Done done) override;

private:
    EventLoop& m_loop;
    Answer m_largeCorrection;
    bool m_disableSystemSync;
    std::function<void(const std::string&)> m_tell;
};

} // namespace quorvex::cli
