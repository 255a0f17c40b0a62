#include "cli/headless_question.h"

#include "engine/clock_correction.h"

#include <cerrno>
#include <unistd.h>

namespace quorvex::cli {

// A question put at the terminal: the answer is the line typed, read when the
// terminal has it, so the loop never waits for the user. Only "y" or "yes"
// (any letter case) is a Yes; the end of the input is a No.
class HeadlessQuestion::TerminalPending : public Question::Pending {
public:
    TerminalPending(EventLoop& loop, int fd, Done done) : m_fd(fd), m_done(std::move(done)) {
        m_watch = loop.watchReadable(fd, [this] { readSome(); });
    }

private:
    void readSome() {
        char buffer[256];
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            return;
        }
        if (n > 0) {
            m_line.append(buffer, static_cast<std::size_t>(n));
            const auto end = m_line.find('\n');
            if (end == std::string::npos) {
                return;
            }
            m_line.resize(end);
        }
        m_watch.reset();
        std::string word;
        for (const char c : m_line) {
            if (c != ' ' && c != '\t' && c != '\r') {
                word += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            }
        }
        const auto done = std::move(m_done);
        done(word == "y" || word == "yes" ? Answer::Yes : Answer::No);
    }

    int m_fd;
    Done m_done;
    std::string m_line;
    EventLoop::Handle m_watch;
};

HeadlessQuestion::HeadlessQuestion(EventLoop& loop, std::optional<Answer> largeCorrection,
                                   bool disableSystemSync,
                                   std::function<void(const std::string&)> tell,
                                   std::function<void(const std::string&)> prompt, int inputFd)
    : m_loop(loop), m_largeCorrection(largeCorrection), m_disableSystemSync(disableSystemSync),
      m_tell(std::move(tell)), m_prompt(std::move(prompt)), m_inputFd(inputFd) {}

std::unique_ptr<Question::Pending> HeadlessQuestion::ask(const std::string& title,
                                                         const std::string& text,
                                                         const std::string& detail, Done done) {
    if (title != SystemSyncTitle) {
        if (m_largeCorrection || !m_prompt) {
            return answerSoon(m_loop, m_largeCorrection.value_or(Answer::No), std::move(done));
        }
        // As the window asks it: the question, the server and the direction.
        m_tell(title);
        m_tell(detail);
        m_prompt(text + " [y/N] ");
        return std::make_unique<TerminalPending>(m_loop, m_inputFd, std::move(done));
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
