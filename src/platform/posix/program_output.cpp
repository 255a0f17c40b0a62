// posix_spawn with a pipe for both output streams, read under StopWait.

#include "platform/posix/program_output.h"

#include "platform/posix/stop_wait.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvex {

using namespace std::chrono;

namespace {

// At most this much output is kept, bytes: a report is a few lines.
constexpr std::size_t OutputLimit = 64 * 1024;

// Closes its descriptor when it goes out of scope, so every early return in runProgram releases
// the pipe ends.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    void reset() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = -1;
    }

private:
    int m_fd;
};

// Waits for the child so that it leaves no zombie, retrying waitpid on EINTR; with kill it first
// sends SIGKILL and always returns empty.
std::optional<int> reap(pid_t pid, bool kill) {
    if (kill) {
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Only a normal exit gives a status; a child ended by a signal gives empty.
    if (!kill && WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return std::nullopt;
}

} // namespace

ProgramOutput runProgram(const std::vector<std::string>& argv, milliseconds limit,
                         const std::stop_token& stop) {
    ProgramOutput output;
    if (argv.empty()) {
        output.failure = "no program given";
        return output;
    }
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        output.failure = systemErrorText(errno);
        return output;
    }
    Fd reading(ends[0]);
    Fd writing(ends[1]);
    ::fcntl(reading.get(), F_SETFL, O_NONBLOCK);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, writing.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, writing.get(), STDERR_FILENO);
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        // posix_spawn wants non-const char pointers but does not change the strings; args stays
        // valid because argv outlives the call.
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    // The argument list must end with a null pointer.
    args.push_back(nullptr);
    char locale[] = "LC_ALL=C";
    char* environment[] = {locale, nullptr};
    pid_t pid = -1;
    const int spawned =
        ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environment);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must close right after spawning: while any writer stays open, read()
    // never sees end of file and the loop waits until the limit.
    writing.reset();
    if (spawned != 0) {
        output.failure = argv[0] + ": " + systemErrorText(spawned);
        return output;
    }

    StopWait waiter;
    // Computed once, so the limit covers the whole run and not each separate wait.
    const auto deadline = steady_clock::now() + limit;
    char buffer[4096];
    while (true) {
        const ssize_t got = ::read(reading.get(), buffer, sizeof buffer);
        if (got > 0) {
            // Output past the limit is still read and dropped so the child does not stall on a
            // full pipe; the check comes before the append, so at 65535 bytes a 4096-byte read
            // still goes in, giving 69631.
            if (output.text.size() < OutputLimit) {
                output.text.append(buffer, static_cast<std::size_t>(got));
            }
            continue;
        }
        if (got == 0) {
            break; // every writer is gone: the program has ended
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN) {
            output.failure = systemErrorText(errno);
            reap(pid, true);
            return output;
        }
        std::string error;
        switch (waiter.wait(reading.get(), POLLIN, deadline, stop, error)) {
        case WaitResult::Ready:
            continue;
        case WaitResult::TimedOut:
            output.failure =
                "it did not answer within " + std::to_string(ceil<seconds>(limit).count()) + " s";
            reap(pid, true);
            return output;
        case WaitResult::Cancelled:
            output.failure = "withdrawn";
            reap(pid, true);
            return output;
        case WaitResult::Failed:
            output.failure = error;
            reap(pid, true);
            return output;
        }
    }
    // End of file came without a kill, so the child is waited for, not killed.
    output.exitStatus = reap(pid, false);
    if (!output.exitStatus) {
        output.failure = "it ended abnormally";
    }
    return output;
}

} // namespace quorvex
