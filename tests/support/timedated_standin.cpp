#include "support/timedated_standin.h"

#include "platform/linux/timedated_client.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace quorvex::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* Python = "/usr/bin/python3";
constexpr const char* DbusDaemon = "/usr/bin/dbus-daemon";

pid_t spawn(const std::vector<std::string>& argv, const std::string& output,
            const std::string& busAddress) {
    const pid_t pid = ::fork();
    if (pid != 0) {
        return pid;
    }
    if (std::FILE* out = std::freopen(output.c_str(), "a", stdout)) {
        ::dup2(::fileno(out), STDERR_FILENO);
    }
    if (!busAddress.empty()) {
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", busAddress.c_str(), 1);
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
}

void stop(pid_t& pid) {
    if (pid <= 0) {
        return;
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

bool TimedatedStandIn::available() {
    return ::access(Python, X_OK) == 0 && ::access(DbusDaemon, X_OK) == 0 &&
           fs::exists("/usr/lib/python3/dist-packages/dbusmock");
}

TimedatedStandIn::TimedatedStandIn(Options options) {
    char pattern[] = "/tmp/quorvex-bus-XXXXXX";
    m_directory = ::mkdtemp(pattern);
    {
        std::ofstream config(m_directory + "/bus.conf");
        config << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                  "1.0//EN\"\n"
                  " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                  "<busconfig>\n  <type>session</type>\n"
                  "  <listen>unix:path="
               << m_directory
               << "/bus</listen>\n"
                  "  <auth>EXTERNAL</auth>\n"
                  "  <policy context=\"default\">\n"
                  "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                  "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
                  "  </policy>\n</busconfig>\n";
    }
    const std::string log = m_directory + "/standin.log";
    m_bus =
        spawn({DbusDaemon, "--config-file=" + m_directory + "/bus.conf", "--nofork", "--nopidfile"},
              log, "");
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (!fs::exists(m_directory + "/bus") && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(10ms);
    }
    if (!options.startService) {
        m_ready = fs::exists(m_directory + "/bus");
        return;
    }
    const std::string parameters = std::string("{\"NTP\": ") + (options.ntp ? "true" : "false") +
                                   ", \"Refuse\": \"" + options.refuse + "\"}";
    m_service = spawn({Python, "-m", "dbusmock", "--system", "--template",
                       std::string(QUORVEX_SOURCE_DIR) + "/tests/support/timedated_standin.py",
                       "-l", m_directory + "/calls.log", "-p", parameters},
                      log, address());
    // Ready once it answers on the bus.
    TimedatedClient client(address());
    std::stop_source never;
    while (std::chrono::steady_clock::now() < limit) {
        if (client.ntpEnabled(never.get_token())) {
            m_ready = true;
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
}

TimedatedStandIn::~TimedatedStandIn() {
    stop(m_service);
    stop(m_bus);
    std::error_code ignored;
    fs::remove_all(m_directory, ignored);
}

std::vector<std::string> TimedatedStandIn::calls() const {
    std::vector<std::string> out;
    std::istringstream lines(readFile(m_directory + "/calls.log"));
    for (std::string line; std::getline(lines, line);) {
        // "<time> Method args": only the method calls, without the time.
        const auto space = line.find(' ');
        if (space == std::string::npos) {
            continue;
        }
        std::string call = line.substr(space + 1);
        // dbusmock also logs the errors a method raised: those are not calls.
        if ((call.starts_with("SetTime ") || call.starts_with("SetNTP ")) &&
            call.find(" raised: ") == std::string::npos) {
            out.push_back(std::move(call));
        }
    }
    return out;
}

std::string TimedatedStandIn::log() const {
    return readFile(m_directory + "/standin.log");
}

} // namespace quorvex::testing
