/*
 * Runs a private chronyd as a child process, serving NTP on a free loopback port for tests. The
 * constructor makes a fresh temporary folder and writes a configuration there. It builds the
 * child's environment, adding libfaketime when fake time is asked for, then forks and execs with
 * output going to a log file. It then sends SNTP requests until an answer of at least 48 bytes
 * comes or 5 s pass, and that result becomes `m_running`. The destructor stops the child, with
 * SIGTERM and then SIGKILL after 2 s, and removes the folder.
 */
#include "support/chrony_server.h"

#include "engine/sntp_packet.h"
#include "support/end_with_test.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace quorvex::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The private chronyd that scripts/setup unpacks (never the system's own
// service program); QUORVEX_CHRONYD in the environment names another.
std::string chronydPath() {
    const char* chosen = std::getenv("QUORVEX_CHRONYD");
    // A set but empty QUORVEX_CHRONYD counts as unset, and the QUORVEX_CHRONYD macro given at
    // build time is used instead.
    return chosen != nullptr && *chosen != '\0' ? chosen : QUORVEX_CHRONYD;
}
constexpr auto StartPatience = 5s;

// The loopback address of the family at port, as a sockaddr.
struct LoopbackAddress {
    // Large enough for either family; `length` records which address the constructor wrote.
    sockaddr_storage storage{};
    socklen_t length = 0;

    LoopbackAddress(bool ipv6, std::uint16_t port) {
        if (ipv6) {
            auto* address = reinterpret_cast<sockaddr_in6*>(&storage);
            address->sin6_family = AF_INET6;
            address->sin6_addr = in6addr_loopback;
            address->sin6_port = htons(port);
            length = sizeof *address;
        } else {
            auto* address = reinterpret_cast<sockaddr_in*>(&storage);
            address->sin_family = AF_INET;
            address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address->sin_port = htons(port);
            length = sizeof *address;
        }
    }
    sockaddr* get() { return reinterpret_cast<sockaddr*>(&storage); }
    std::uint16_t port() const {
        return ntohs(storage.ss_family == AF_INET6
                         ? reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port
                         : reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
    }
};

// A port that was free a moment ago: bind to port 0 and ask which one it got.
std::uint16_t freeLoopbackPort(bool ipv6) {
    // Returns 0 when any step fails. The port is released before chronyd binds it, so another
    // program may take it in the meantime.
    const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    LoopbackAddress local(ipv6, 0);
    socklen_t length = sizeof local.storage;
    std::uint16_t port = 0;
    if (fd >= 0 && ::bind(fd, local.get(), local.length) == 0 &&
        ::getsockname(fd, local.get(), &length) == 0) {
        port = local.port();
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return port;
}

} // namespace

bool ChronyServer::chronydInstalled() {
    return ::access(chronydPath().c_str(), X_OK) == 0;
}

std::string ChronyServer::libfaketimePath() {
    // The fixed path is tried first, then a faketime directory under each entry of /usr/lib. The
    // error_code keeps a missing /usr/lib from throwing, and an empty string means none was found.
    std::vector<fs::path> candidates = {"/usr/lib/faketime/libfaketime.so.1"};
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/usr/lib", error)) {
        candidates.push_back(entry.path() / "faketime" / "libfaketime.so.1");
    }
    for (const auto& candidate : candidates) {
        if (fs::exists(candidate, error)) {
            return candidate.string();
        }
    }
    return {};
}

std::string ChronyServer::chronycPath() {
    const fs::path chronyd = chronydPath();
    // chronyc is looked for two levels up from chronyd, under bin: /x/sbin/chronyd leads to
    // /x/bin/chronyc.
    const fs::path chronyc = chronyd.parent_path().parent_path() / "bin" / "chronyc";
    return ::access(chronyc.c_str(), X_OK) == 0 ? chronyc.string() : std::string();
}

ChronyServer::ChronyServer(Options options) {
    std::string folder = (fs::temp_directory_path() / "quorvex-chronyd-XXXXXX").string();
    // If the folder cannot be made, the constructor returns with `m_folder` empty and no child
    // started.
    if (::mkdtemp(folder.data()) == nullptr) {
        return;
    }
    m_folder = folder;
    m_ipv6 = options.ipv6;
    m_port = freeLoopbackPort(m_ipv6);
    const char* loopback = m_ipv6 ? "::1" : "127.0.0.1";

    const std::string config = m_folder + "/chrony.conf";
    {
        std::ofstream out(config);
        // chronyd binds and allows only the loopback address. `local stratum 8` lets it answer
        // without an upstream source, and `cmdport 0` turns off the command port.
        out << "port " << m_port << "\n"
            << "bindaddress " << loopback << "\n"
            << "allow " << loopback << "\n"
            << (options.localReference ? "local stratum 8\n" : "") << "cmdport 0\n"
            << "bindcmdaddress /\n" // else it makes a socket under /run
            << "pidfile " << m_folder << "/chronyd.pid\n";
        for (const std::string& line : options.extraConfig) {
            out << line << "\n";
        }
    }

    std::vector<std::string> environment;
    // LD_PRELOAD and any FAKETIME variables are dropped from the inherited environment, so the
    // child has them only when the options ask for fake time.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        if (!text.starts_with("LD_PRELOAD=") && !text.starts_with("FAKETIME")) {
            environment.emplace_back(text);
        }
    }
    if (!options.fakeTime.empty()) {
        environment.push_back("LD_PRELOAD=" + libfaketimePath());
        environment.push_back("FAKETIME=" + options.fakeTime);
        // Only the wall clock is faked; the monotonic clock runs true.
        environment.push_back("FAKETIME_DONT_FAKE_MONOTONIC=1");
    }
    std::vector<char*> envp;
    for (auto& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    const std::string chronyd = chronydPath();
    // chronyd flags: -x leaves the system clock alone, -d stays in the foreground and logs to
    // stderr, which goes to the log file, and -f reads this configuration.
    std::vector<std::string> arguments = {chronyd, "-x", "-d", "-u", "root", "-f", config};
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    const std::string logPath = m_folder + "/chronyd.log";
    // Read before fork, so the child passes the test's pid to endWithTest.
    const pid_t test = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        endWithTest(test);
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // _exit(126) means redirecting the output failed and 127 means execve failed. Both are
        // seen by waitUntilAnswering as the child having ended.
        if (in < 0 || out < 0 || ::dup2(in, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0 ||
            ::dup2(out, STDERR_FILENO) < 0) {
            ::_exit(126);
        }
        ::execve(chronyd.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    if (pid < 0) {
        return;
    }
    m_pid = pid;
    m_running = waitUntilAnswering();
}

ChronyServer::~ChronyServer() {
    stop();
    if (!m_folder.empty()) {
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }
}

std::string ChronyServer::address() const {
    // An IPv6 address goes in brackets before the port, as in "[::1]:12345".
    return (m_ipv6 ? "[::1]:" : "127.0.0.1:") + std::to_string(m_port);
}

std::string ChronyServer::log() const {
    std::ifstream in(m_folder + "/chronyd.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sends a request and polls 10 ms for an answer, over and over until StartPatience runs out. 48
// bytes is the size of an SNTP packet, so anything shorter does not count.
bool ChronyServer::waitUntilAnswering() const {
    const int fd = ::socket(m_ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    LoopbackAddress server(m_ipv6, m_port);
    bool answered = false;
    if (::connect(fd, server.get(), server.length) == 0) {
        const auto giveUp = std::chrono::steady_clock::now() + StartPatience;
        const SntpPacket request = makeSntpRequest(0x5157'4F52'5645'5801ULL);
        while (!answered && std::chrono::steady_clock::now() < giveUp) {
            int status = 0;
            // If the child has already exited, it gives up at once instead of waiting out the full
            // 5 s.
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                break; // it ended: a bad configuration or a port taken meanwhile
            }
            ::send(fd, request.data(), request.size(), 0);
            pollfd waiting{fd, POLLIN, 0};
            if (::poll(&waiting, 1, 10) > 0) {
                std::byte reply[128];
                answered = ::recv(fd, reply, sizeof reply, 0) >= 48;
            }
        }
    }
    ::close(fd);
    return answered;
}

void ChronyServer::stop() {
    if (m_pid <= 0) {
        return;
    }
    int status = 0;
    // WNOHANG returning 0 means the child still runs; any other result means it has exited or
    // cannot be waited for, and no signal is sent.
    if (::waitpid(m_pid, &status, WNOHANG) == 0) {
        ::kill(m_pid, SIGTERM);
        const auto giveUp = std::chrono::steady_clock::now() + 2s;
        // Polls every 5 ms for the exit. After 2 s it sends SIGKILL and waits without a time limit
        // so the child is reaped.
        while (::waitpid(m_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > giveUp) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(5ms);
        }
    }
    // With `m_pid` at -1, later calls, such as the one the destructor makes, return at once.
    m_pid = -1;
}

} // namespace quorvex::testing
