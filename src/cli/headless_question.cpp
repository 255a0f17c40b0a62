#include "cli/headless_question.h"

#include "engine/clock_correction.h"

namespace quorvex::cli {

HeadlessQuestion::HeadlessQuestion(Answer largeCorrection, bool disableSystemSync,
                                   std::function<void(const std::string&)> tell)
    : m_largeCorrection(largeCorrection), m_disableSystemSync(disableSystemSync),
      m_tell(std::move(tell)) {}

Answer HeadlessQuestion::ask(const std::string& title, const std::string&, std::stop_token) {
    if (title != SystemSyncTitle) {
        return m_largeCorrection;
    }
    if (m_disableSystemSync) {
        return Answer::Yes;
    }
    m_tell(
        "The system's automatic time synchronisation is on. Run quorvex-sync with "
        "--disable-system-sync to switch it off, or turn it off with timedatectl set-ntp false.");
    return Answer::No;
}

} // namespace quorvex::cli
