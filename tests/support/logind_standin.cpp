/*
 * Drives python-dbusmock's logind template on a private bus. startLogind starts the mock, adds
 * session c1 on seat0 for this process's user, and then applies a default LogindSession.
 * setLogindSession replaces GetSessionByPID with a Python body that either returns c1 or raises
 * NoSessionForPID, then sets the session's Active, Remote and Type properties. Each call opens its
 * own client connection, and each chain of && stops at the first call that fails.
 */
#include "support/logind_standin.h"

#include "platform/linux/system_bus.h"

#include <unistd.h>

namespace quorvex::testing {

namespace {

constexpr const char* Logind = "org.freedesktop.login1";
constexpr const char* ManagerPath = "/org/freedesktop/login1";
constexpr const char* SessionPath = "/org/freedesktop/login1/session/c1";
constexpr const char* Mock = "org.freedesktop.DBus.Mock";

// One call to logind on the bus, with sd-bus's variadic arguments.
template <typename... Args>
bool call(PrivateSystemBus& bus, const char* path, const char* interface, const char* member,
          const char* signature, Args... args) {
    int error = 0;
    // The address comes from the private bus, so nothing here reaches the machine's own system
    // bus.
    const SdBusPtr client = connectSystemBus(bus.address(), error);
    if (!client) {
        return false;
    }
    sd_bus_error callError = SD_BUS_ERROR_NULL;
    const int called = sd_bus_call_method(client.get(), Logind, path, interface, member, &callError,
                                          nullptr, signature, args...);
    sd_bus_error_free(&callError);
    // Only success or failure is reported; the error's text is freed unread.
    return called >= 0;
}

bool setSessionProperty(PrivateSystemBus& bus, const char* name, int value) {
    // Properties.Set takes the interface, the property and a variant. With "b" inside the variant,
    // value is read as an int, so callers pass 0 or 1.
    return call(bus, SessionPath, "org.freedesktop.DBus.Properties", "Set", "ssv",
                "org.freedesktop.login1.Session", name, "b", value);
}

} // namespace

bool startLogind(PrivateSystemBus& bus) {
    // The uid is cast because 'u' reads 32 bits from the variadic arguments. The final 1 is
    // AddSession's active flag, and setLogindSession({}) then applies the defaults of
    // LogindSession.
    return bus.startMock({"logind", Logind, ManagerPath, "{}", {}}) &&
           call(bus, ManagerPath, Mock, "AddSession", "ssusb", "c1", "seat0",
                static_cast<std::uint32_t>(::getuid()), "tester", 1) &&
           setLogindSession(bus, {});
}

bool setLogindSession(PrivateSystemBus& bus, const LogindSession& session) {
    // The template has no GetSessionByPID: the test's own answers it.
    const char* lookup = session.exists ? "ret = '/org/freedesktop/login1/session/c1'"
                                        : "raise dbus.exceptions.DBusException('no session', "
                                          "name='org.freedesktop.login1.NoSessionForPID')";
    // AddMethod takes the interface, the method, the in and out signatures and Python code.
    // Calling it again replaces the body, so the latest description wins.
    return call(bus, ManagerPath, Mock, "AddMethod", "sssss", "org.freedesktop.login1.Manager",
                "GetSessionByPID", "u", "o", lookup) &&
           setSessionProperty(bus, "Active", session.active ? 1 : 0) &&
           setSessionProperty(bus, "Remote", session.remote ? 1 : 0) &&
           call(bus, SessionPath, "org.freedesktop.DBus.Properties", "Set", "ssv",
                "org.freedesktop.login1.Session", "Type", "s", session.type.c_str());
}

} // namespace quorvex::testing
