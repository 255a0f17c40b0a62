#include "cli/headless_question.h"

#include "engine/clock_correction.h"

namespace quorvex::cli {

HeadlessQuestion::HeadlessQuestion(EventLoop& loop, Answer largeCorrection, bool disableSystemSync,
                                   std::function<void(const std::string&)> tell)
    : m_loop(loop), m_largeCorrection(largeCorrection), m_disableSystemSync(disableSystemSync),
      m_tell(std::move(tell)) {}

std::unique_ptr<Question::Pending> HeadlessQuestion::ask(const std::string& title,
                                                         const std::string&, const std::string&,
                                                         Done done) {
    if (title != SystemSyncTitle) {
        return answerSoon(m_loop, m_largeCorrection, std::move(done));
    }
    if (m_disableSystemSync) {
        return answerSoon(m_loop, Answer::Yes, std::move(done));
    }
    m_tell(
        "The system's automatic time synchronisation is on. Run quorvex-sync with "
        "--disable-system-sync to switch it off, or turn it off with timedatectl set-ntp false.");
    return answerSoon(m_loop, Answer::No, std::move(done));
}

} // namespace quorvex::cli
