/*
 * Runs a dbus-daemon and python-dbusmock processes on a socket in a private temporary folder. The
 * constructor writes a permissive session-type config, starts the daemon, and polls until a client
 * connects. startMock forks dbusmock with the bus address in its environment and polls GetCalls
 * until the object answers. The daemon and the mocks append to one log. The destructor stops the
 * mocks, then the daemon, then removes the folder.
 */
#include "support/private_system_bus.h"

#include "platform/linux/system_bus.h"
#include "support/end_with_test.h"
#include "support/file_text.h"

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
constexpr auto StartLimit = 10s;

pid_t spawn(const std::vector<std::string>& argv, const std::string& output,
            const std::string& busAddress) {
    // The test's PID is taken before fork, because in the child getpid() would give the child's
    // own.
    const pid_t test = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0) {
        return pid;
    }
    endWithTest(test);
    // Output is appended and stderr is duplicated onto it, so the daemon and every mock share
    // bus.log.
    if (std::FILE* out = std::freopen(output.c_str(), "a", stdout)) {
        ::dup2(::fileno(out), STDERR_FILENO);
    }
    // The daemon gets an empty address and so keeps the environment it inherited.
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

void stopProcess(pid_t pid) {
    // -1 means never started, and 0 would make kill signal the whole process group.
    if (pid <= 0) {
        return;
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

} // namespace

// The dbusmock check looks only in the distribution's dist-packages folder for /usr/bin/python3.
bool PrivateSystemBus::available() {
    return ::access(Python, X_OK) == 0 && ::access(DbusDaemon, X_OK) == 0 &&
           fs::exists("/usr/lib/python3/dist-packages/dbusmock");
}

PrivateSystemBus::PrivateSystemBus() {
    // Under the temporary folder, whose path is short enough for a socket's.
    std::string pattern = (fs::temp_directory_path() / "quorvex-bus-XXXXXX").string();
    // On failure the directory stays empty, m_daemon stays -1 and running() stays false.
    if (::mkdtemp(pattern.data()) == nullptr) {
        return;
    }
    m_directory = pattern;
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
    m_daemon =
        spawn({DbusDaemon, "--config-file=" + m_directory + "/bus.conf", "--nofork", "--nopidfile"},
              m_directory + "/bus.log", "");
    // The socket's file appears when the daemon binds it, a moment before it
    // listens: running means a client got in.
    const auto limit = std::chrono::steady_clock::now() + StartLimit;
    while (std::chrono::steady_clock::now() < limit) {
        int error = 0;
        // Connecting is the only proof that the daemon listens; the file's existence is checked
        // first as a cheap test.
        if (fs::exists(m_directory + "/bus") && connectSystemBus(address(), error)) {
            m_running = true;
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
}

// Mocks go first, because they hold connections to the daemon.
PrivateSystemBus::~PrivateSystemBus() {
    stopMocks();
    stopProcess(m_daemon);
    if (!m_directory.empty()) {
        std::error_code ignored;
        fs::remove_all(m_directory, ignored);
    }
}

bool PrivateSystemBus::startMock(const Mock& mock) {
    if (!m_running) {
        return false;
    }
    std::vector<std::string> argv{Python,     "-m",           "dbusmock",
                                  "--system", "--template",   mock.templateName,
                                  "-p",       mock.parameters};
    argv.insert(argv.end(), mock.options.begin(), mock.options.end());
    const pid_t pid = spawn(argv, m_directory + "/bus.log", address());
    // A negative PID means fork failed and no child exists.
    if (pid < 0) {
        return false;
    }
    // The PID is recorded before the wait, so the destructor stops it even if it never answers.
    m_mocks.push_back(pid);

    // dbusmock takes its name before it loads the template, and answers no
    // call until it has: the first answer from the object means it is ready.
    int error = 0;
    const SdBusPtr bus = connectSystemBus(address(), error);
    if (!bus) {
        return false;
    }
    const auto limit = std::chrono::steady_clock::now() + StartLimit;
    while (std::chrono::steady_clock::now() < limit) {
        sd_bus_error callError = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        const int called =
            sd_bus_call_method(bus.get(), mock.busName.c_str(), mock.path.c_str(),
                               "org.freedesktop.DBus.Mock", "GetCalls", &callError, &reply, "");
        sd_bus_error_free(&callError);
        sd_bus_message_unref(reply);
        if (called >= 0) {
            return true;
        }
        // A mock that died (a template it cannot load) will not answer; its
        // PID, reaped here, is no longer ours to stop.
        int status = 0;
        // WNOHANG only checks whether the process has exited; it never blocks.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            m_mocks.pop_back();
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

bool PrivateSystemBus::emitSignal(const std::string& busName, const std::string& path,
                                  const std::string& interface, const std::string& member,
                                  char type, std::uint32_t value) {
    int error = 0;
    const SdBusPtr bus = connectSystemBus(address(), error);
    if (!bus) {
        return false;
    }
    // The type character becomes a one-letter signature; for example, 'u' gives "u".
    const char signature[2] = {type, '\0'};
    sd_bus_error callError = SD_BUS_ERROR_NULL;
    // EmitSignal(interface, name, signature, av): one variant holding the value.
    const int called =
        sd_bus_call_method(bus.get(), busName.c_str(), path.c_str(), "org.freedesktop.DBus.Mock",
                           "EmitSignal", &callError, nullptr, "sssav", interface.c_str(),
                           member.c_str(), signature, 1, signature, value);
    sd_bus_error_free(&callError);
    return called >= 0;
}

void PrivateSystemBus::stopMocks() {
    // Mocks stop in reverse order of start.
    for (auto it = m_mocks.rbegin(); it != m_mocks.rend(); ++it) {
        stopProcess(*it);
    }
    m_mocks.clear();
}

std::string PrivateSystemBus::log() const {
    return fileText(m_directory + "/bus.log");
}

} // namespace quorvex::testing
