#pragma once
// A private D-Bus daemon standing in for the system bus, with python-dbusmock
// services on it (a template of dbusmock's own, or a file of ours, run with the
// distribution's /usr/bin/python3). The program is pointed at this bus and
// never at the machine's own. Every process is stopped by PID in the
// destructor, also when the test fails.

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quorvex::testing {

class PrivateSystemBus {
public:
    PrivateSystemBus();
    ~PrivateSystemBus();
    PrivateSystemBus(const PrivateSystemBus&) = delete;
    PrivateSystemBus& operator=(const PrivateSystemBus&) = delete;

    // Whether the tools are here (dbus-daemon, python3-dbusmock).
    static bool available();
    bool running() const { return m_running; }
    pid_t daemonPid() const { return m_daemon; }
    // For QUORVEX_SYSTEM_BUS_ADDRESS.
    std::string address() const { return "unix:path=" + m_directory + "/bus"; }
    // A folder of the bus's own, removed with it.
    const std::string& directory() const { return m_directory; }

    struct Mock {
        std::string templateName;         // "networkmanager", or the path of a template file
        std::string busName;              // the name it takes, "org.freedesktop.NetworkManager"
        std::string path;                 // an object that answers once the template is loaded
        std::string parameters = "{}";    // JSON for the template
        std::vector<std::string> options; // more dbusmock options ("-l", "<call log>")
    };
    // Starts the mock and waits until it answers; false when it does not
    // within 10 s (the log tells why).
    bool startMock(const Mock& mock);

    // Makes the mock object at path emit a signal with one argument of the
    // D-Bus type 'u' or 'b' (through org.freedesktop.DBus.Mock.EmitSignal).
    bool emitSignal(const std::string& busName, const std::string& path,
                    const std::string& interface, const std::string& member, char type,
                    std::uint32_t value);

    // Stops every mock started so far (the service goes away); the bus stays.
    void stopMocks();

    // What the daemon and the mocks wrote.
    std::string log() const;

private:
    std::string m_directory;
    pid_t m_daemon = -1;
    std::vector<pid_t> m_mocks;
    bool m_running = false;
};

} // namespace quorvex::testing

#define QUORVEX_REQUIRE_PRIVATE_SYSTEM_BUS()                                                       \
    do {                                                                                           \
        if (!::quorvex::testing::PrivateSystemBus::available())                                    \
            GTEST_SKIP() << "dbus-daemon or python3-dbusmock is missing (scripts/setup)";          \
    } while (false)
