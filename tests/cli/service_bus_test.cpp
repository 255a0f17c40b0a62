// The service's bus interface driven as an attached window drives it:
// quorvex-sync --service --dry-run on a private bus, with python-dbusmock's
// polkitd deciding, against chronyd on loopback. The test is the window: it
// reads properties, calls methods and listens for the change signals with
// sd-bus, and a monitor on the bus counts what the service sends.

#include "platform/linux/system_bus.h"
#include "support/chrony_server.h"
#include "support/end_with_test.h"
#include "support/file_text.h"
#include "support/private_system_bus.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <poll.h>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using quorvex::SdBusPtr;
using quorvex::testing::ChronyServer;
using quorvex::testing::fileText;
using quorvex::testing::PrivateSystemBus;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* Service = "example.velmarin.Quorvex1";
constexpr const char* Path = "/example/velmarin/Quorvex1";
constexpr const char* Interface = "example.velmarin.Quorvex1.Service";
constexpr const char* Polkit = "org.freedesktop.PolicyKit1";
constexpr const char* PolkitPath = "/org/freedesktop/PolicyKit1/Authority";

// Each member of an introspection document as "method SetServer(in a{sv})",
// "property Servers aa{sv} read", "signal UpdateFinished(b,s,d,b)", so that
// the document shipped and the one the service gives can be compared
// whatever the order of attributes.
std::set<std::string> members(const std::string& xml) {
    std::set<std::string> found;
    const std::regex member(R"re(<(method|signal|property)\s+name="([^"]+)"([^>]*?)(/?)>)re");
    const std::regex attribute(R"re((\w+)="([^"]*)")re");
    const std::regex arg(R"re(<arg\s+([^>]*)/>)re");
    const std::regex changeSignal(
        R"re(org\.freedesktop\.DBus\.Property\.EmitsChangedSignal"\s+value="([^"]+)")re");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), member);
         it != std::sregex_iterator(); ++it) {
        const std::string kind = (*it)[1];
        std::map<std::string, std::string> attributes;
        const std::string own = (*it)[3];
        for (auto a = std::sregex_iterator(own.begin(), own.end(), attribute);
             a != std::sregex_iterator(); ++a) {
            attributes[(*a)[1]] = (*a)[2];
        }
        std::string body;
        if ((*it)[4] != "/") {
            const std::size_t start = it->position() + it->length();
            body = xml.substr(start, xml.find("</" + kind + ">", start) - start);
        }
        if (kind == "property") {
            // How its changes are told: "true" when the document says nothing.
            std::smatch emits;
            const bool told = std::regex_search(body, emits, changeSignal);
            found.insert("property " + std::string((*it)[2]) + " " + attributes["type"] + " " +
                         attributes["access"] + " emits " + (told ? emits[1].str() : "true"));
            continue;
        }
        std::string arguments;
        if (!body.empty()) {
            for (auto a = std::sregex_iterator(body.begin(), body.end(), arg);
                 a != std::sregex_iterator(); ++a) {
                const std::string text = (*a)[1];
                std::map<std::string, std::string> argument;
                for (auto b = std::sregex_iterator(text.begin(), text.end(), attribute);
                     b != std::sregex_iterator(); ++b) {
                    argument[(*b)[1]] = (*b)[2];
                }
                const std::string direction =
                    kind == "method" ? argument.count("direction") ? argument["direction"] : "in"
                                     : "";
                arguments += (arguments.empty() ? "" : ",") +
                             (direction.empty() ? "" : direction + " ") + argument["type"];
            }
        }
        found.insert(kind + " " + std::string((*it)[2]) + "(" + arguments + ")");
    }
    return found;
}

// A signal from the service as the client saw it.
struct Heard {
    Clock::time_point when;
    std::string member;
    std::set<std::string> changed;     // PropertiesChanged: names sent with their values
    std::set<std::string> invalidated; // PropertiesChanged: names sent alone
    std::string statusText;            // the new StatusText, when it changed
    // UpdateFinished
    bool succeeded = false;
    std::string server;
    double offset = 0;
    bool clockSet = false;
};

// The window's end of the bus: calls, properties, and every signal of the
// service, kept in order.
class WindowClient {
public:
    explicit WindowClient(const std::string& address) {
        int error = 0;
        m_bus = quorvex::connectSystemBus(address, error);
    }
    ~WindowClient() { sd_bus_slot_unref(m_match); }

    bool connected() const { return m_bus != nullptr; }
    sd_bus* bus() const { return m_bus.get(); }

    // Listens to the service's signals from now on (its name must be owned).
    bool listen() {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        const char* owner = nullptr;
        const int r = sd_bus_call_method(m_bus.get(), "org.freedesktop.DBus",
                                         "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                         "GetNameOwner", &error, &reply, "s", Service);
        sd_bus_error_free(&error);
        if (r < 0 || sd_bus_message_read(reply, "s", &owner) < 0) {
            sd_bus_message_unref(reply);
            return false;
        }
        m_owner = owner;
        sd_bus_message_unref(reply);
        return sd_bus_match_signal(m_bus.get(), &m_match, m_owner.c_str(), Path, nullptr, nullptr,
                                   onSignal, this) >= 0;
    }
    const std::string& owner() const { return m_owner; }
    const std::vector<Heard>& heard() const { return m_heard; }

    // One method call, waited for; the error's name and words when it failed.
    struct Result {
        bool ok = false;
        std::string errorName;
        std::string errorMessage;
        sd_bus_message* reply = nullptr; // the caller's to unref
    };
    Result call(sd_bus_message* message) {
        Result result;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        result.ok = sd_bus_call(m_bus.get(), message, 5'000'000, &error, &result.reply) >= 0;
        if (!result.ok) {
            result.errorName = error.name ? error.name : "";
            result.errorMessage = error.message ? error.message : "";
        }
        sd_bus_error_free(&error);
        sd_bus_message_unref(message);
        return result;
    }
    sd_bus_message* newCall(const char* member) {
        sd_bus_message* m = nullptr;
        sd_bus_message_new_method_call(m_bus.get(), &m, Service, Path, Interface, member);
        return m;
    }
    // A string property, read as a window reads it.
    std::string stringProperty(const char* name) {
        char* value = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_get_property_string(m_bus.get(), Service, Path, Interface, name, &error, &value);
        sd_bus_error_free(&error);
        std::string text = value ? value : "";
        free(value);
        return text;
    }
    // The value of key in an a{sv} property, as text ("local", "4", "true").
    std::map<std::string, std::string> dictProperty(const char* name) {
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        std::map<std::string, std::string> values;
        if (sd_bus_get_property(m_bus.get(), Service, Path, Interface, name, &error, &reply,
                                "a{sv}") >= 0) {
            values = readDict(reply);
        }
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        return values;
    }
    std::vector<std::map<std::string, std::string>> servers() {
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        std::vector<std::map<std::string, std::string>> list;
        if (sd_bus_get_property(m_bus.get(), Service, Path, Interface, "Servers", &error, &reply,
                                "aa{sv}") >= 0 &&
            sd_bus_message_enter_container(reply, 'a', "a{sv}") > 0) {
            while (sd_bus_message_at_end(reply, 0) == 0) {
                list.push_back(readDict(reply));
            }
        }
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        return list;
    }

    // Processes what arrives until done() or the time is up.
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s,
                 sd_bus* also = nullptr) {
        const auto end = Clock::now() + limit;
        while (!done()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::microseconds>(end - Clock::now());
            if (left.count() <= 0) {
                return false;
            }
            if (pump(m_bus.get()) + (also ? pump(also) : 0) > 0) {
                continue;
            }
            pollfd fds[2] = {{sd_bus_get_fd(m_bus.get()), POLLIN, 0},
                             {also ? sd_bus_get_fd(also) : -1, POLLIN, 0}};
            ::poll(fds, also ? 2 : 1,
                   static_cast<int>(std::min<long long>(left.count() / 1000 + 1, 50)));
        }
        return true;
    }

    // A monitor's messages, counted as they come.
    std::function<void(sd_bus_message*)> onMonitored;

    // An a{sv} with each value as text ("local", "4", "true").
    static std::map<std::string, std::string> readDict(sd_bus_message* m) {
        std::map<std::string, std::string> values;
        if (sd_bus_message_enter_container(m, 'a', "{sv}") <= 0) {
            return values;
        }
        while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
            const char* key = nullptr;
            const char* type = nullptr;
            sd_bus_message_read(m, "s", &key);
            sd_bus_message_peek_type(m, nullptr, &type);
            std::string value;
            if (std::string(type) == "s") {
                const char* text = nullptr;
                sd_bus_message_read(m, "v", "s", &text);
                value = text;
            } else if (std::string(type) == "b") {
                int flag = 0;
                sd_bus_message_read(m, "v", "b", &flag);
                value = flag ? "true" : "false";
            } else if (std::string(type) == "i" || std::string(type) == "u") {
                std::uint32_t number = 0;
                sd_bus_message_read(m, "v", type, &number);
                value = std::string(type) == "i" ? std::to_string(static_cast<std::int32_t>(number))
                                                 : std::to_string(number);
            } else if (std::string(type) == "q") {
                std::uint16_t number = 0;
                sd_bus_message_read(m, "v", "q", &number);
                value = std::to_string(number);
            } else if (std::string(type) == "x" || std::string(type) == "t") {
                std::int64_t number = 0;
                sd_bus_message_read(m, "v", type, &number);
                value = std::to_string(number);
            } else if (std::string(type) == "d") {
                double number = 0;
                sd_bus_message_read(m, "v", "d", &number);
                value = std::to_string(number);
            } else if (std::string(type) == "a(sbus)") {
                // A server test's steps: their names and results, "Send ok".
                sd_bus_message_enter_container(m, 'v', type);
                sd_bus_message_enter_container(m, 'a', "(sbus)");
                const char* step = nullptr;
                const char* detail = nullptr;
                int passed = 0;
                std::uint32_t elapsed = 0;
                while (sd_bus_message_read(m, "(sbus)", &step, &passed, &elapsed, &detail) > 0) {
                    value += std::string(value.empty() ? "" : ", ") + step +
                             (passed ? " ok" : " failed");
                }
                sd_bus_message_exit_container(m);
                sd_bus_message_exit_container(m);
            } else {
                sd_bus_message_skip(m, "v");
                value = "?";
            }
            values[key] = value;
            sd_bus_message_exit_container(m);
        }
        sd_bus_message_exit_container(m);
        return values;
    }

private:
    int pump(sd_bus* bus) {
        int processed = 0;
        for (;;) {
            sd_bus_message* m = nullptr;
            const int r = sd_bus_process(bus, &m);
            if (m != nullptr) {
                if (onMonitored && bus != m_bus.get()) {
                    onMonitored(m);
                }
                sd_bus_message_unref(m);
            }
            if (r <= 0) {
                return processed;
            }
            ++processed;
        }
    }

    static int onSignal(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<WindowClient*>(userdata);
        Heard heard;
        heard.when = Clock::now();
        heard.member = sd_bus_message_get_member(m);
        if (heard.member == "PropertiesChanged") {
            const char* interface = nullptr;
            sd_bus_message_read(m, "s", &interface);
            sd_bus_message_enter_container(m, 'a', "{sv}");
            while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
                const char* name = nullptr;
                sd_bus_message_read(m, "s", &name);
                heard.changed.insert(name);
                if (std::string(name) == "StatusText") {
                    const char* text = nullptr;
                    sd_bus_message_read(m, "v", "s", &text);
                    heard.statusText = text;
                } else {
                    sd_bus_message_skip(m, "v");
                }
                sd_bus_message_exit_container(m);
            }
            sd_bus_message_exit_container(m);
            sd_bus_message_enter_container(m, 'a', "s");
            for (const char* name = nullptr; sd_bus_message_read(m, "s", &name) > 0;) {
                heard.invalidated.insert(name);
            }
        } else if (heard.member == "UpdateFinished") {
            int succeeded = 0;
            int clockSet = 0;
            const char* server = nullptr;
            sd_bus_message_read(m, "bsdb", &succeeded, &server, &heard.offset, &clockSet);
            heard.succeeded = succeeded != 0;
            heard.clockSet = clockSet != 0;
            heard.server = server ? server : "";
        }
        self->m_heard.push_back(std::move(heard));
        return 0;
    }

    SdBusPtr m_bus;
    sd_bus_slot* m_match = nullptr;
    std::string m_owner;
    std::vector<Heard> m_heard;
};

class ServiceBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quorvex-service-bus-XXXXXX";
        m_directory = mkdtemp(pattern);
        settings = m_directory / "quorvex.ini";
        std::ofstream(settings) << "[Update]\nSynchronizeOnStartup=0\n";
    }
    void TearDown() override {
        for (const pid_t pid : m_services) {
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
        }
        std::error_code ignored;
        fs::remove_all(m_directory, ignored);
    }

    // The private bus with polkit's stand-in, which allows the actions given.
    bool startBus(const std::vector<std::string>& allowed) {
        if (!bus.running() || !bus.startMock({"polkitd", Polkit, PolkitPath, "{}", {}})) {
            return false;
        }
        return allow(allowed);
    }
    bool allow(const std::vector<std::string>& actions) {
        int error = 0;
        const SdBusPtr client = quorvex::connectSystemBus(bus.address(), error);
        sd_bus_message* call = nullptr;
        if (!client ||
            sd_bus_message_new_method_call(client.get(), &call, Polkit, PolkitPath,
                                           "org.freedesktop.DBus.Mock", "SetAllowed") < 0) {
            return false;
        }
        std::vector<char*> list;
        for (const std::string& action : actions) {
            list.push_back(const_cast<char*>(action.c_str()));
        }
        list.push_back(nullptr);
        sd_bus_message_append_strv(call, list.data());
        const int r = sd_bus_call(client.get(), call, 5'000'000, nullptr, nullptr);
        sd_bus_message_unref(call);
        return r >= 0;
    }

    // Starts `quorvex-sync --service --dry-run` on the private bus, without
    // the right to set the clock, and waits until it has said what became
    // of the bus name (or 10 s). Its output goes to out.
    pid_t startService(const fs::path& out) {
        const pid_t test = getpid();
        const pid_t pid = fork();
        if (pid == 0) {
            quorvex::testing::endWithTest(test);
            setenv("QUORVEX_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);
            freopen(out.c_str(), "w", stdout);
            dup2(fileno(stdout), fileno(stderr));
            const std::string binary = QUORVEX_SYNC_BINARY;
            const std::string log = (m_directory / "quorvex.log").string();
            execlp("setpriv", "setpriv", "--bounding-set", "-sys_time", "--inh-caps", "-sys_time",
                   binary.c_str(), "--service", "--dry-run", "--settings", settings.c_str(),
                   "--log", log.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        m_services.push_back(pid);
        const auto limit = Clock::now() + 10s;
        while (fileText(out).find("bus interface") == std::string::npos && Clock::now() < limit) {
            std::this_thread::sleep_for(20ms);
        }
        return pid;
    }

    PrivateSystemBus bus;
    fs::path m_directory;
    fs::path settings;
    std::vector<pid_t> m_services;
};

TEST_F(ServiceBusTest, UpdateNowAnswersAtOnceAndItsEndBringsTheNewStatusAndStatistics) {
    QUORVEX_REQUIRE_PRIVATE_SYSTEM_BUS();
    QUORVEX_REQUIRE_CHRONYD(false);
    ChronyServer chrony({});
    ASSERT_TRUE(chrony.running()) << chrony.log();
    std::ofstream(settings, std::ios::app)
        << "[Index]\nNServers=1\n[SERVER000]\nServerName=local\nServerAddress=" << chrony.address()
        << "\nPriority=5\nTimeout=5\nRetryCount=1\n";
    ASSERT_TRUE(
        startBus({"example.velmarin.quorvex.update-now", "example.velmarin.quorvex.configure"}))
        << bus.log();
    const fs::path out = m_directory / "service.out";
    startService(out);
    ASSERT_NE(fileText(out).find("offering the bus interface example.velmarin.Quorvex1"),
              std::string::npos)
        << fileText(out);

    WindowClient window(bus.address());
    ASSERT_TRUE(window.connected() && window.listen());

    // The interface as served is the one shipped for clients to build on.
    sd_bus_message* introspect = nullptr;
    sd_bus_message_new_method_call(window.bus(), &introspect, Service, Path,
                                   "org.freedesktop.DBus.Introspectable", "Introspect");
    WindowClient::Result described = window.call(introspect);
    ASSERT_TRUE(described.ok) << described.errorMessage;
    const char* xml = nullptr;
    sd_bus_message_read(described.reply, "s", &xml);
    std::string served = xml;
    sd_bus_message_unref(described.reply);
    served = served.substr(served.find(std::string("<interface name=\"") + Interface));
    served = served.substr(0, served.find("</interface>"));
    EXPECT_EQ(members(served), members(fileText(fs::path(QUORVEX_SOURCE_DIR) /
                                                "contrib/example.velmarin.Quorvex1.xml")));

    // What a window shows on attaching.
    const auto listed = window.servers();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].at("ServerName"), "local");
    EXPECT_EQ(listed[0].at("ServerAddress"), chrony.address());
    EXPECT_EQ(window.stringProperty("ClockMode"), "dry-run");
    EXPECT_EQ(window.dictProperty("Statistics").at("NumberOfAttempts"), "0");
    EXPECT_TRUE(window.dictProperty("LastUpdate").empty());

    // Count what the service sends for one update, whoever it goes to.
    int sent = 0;
    SdBusPtr monitor;
    {
        sd_bus* raw = nullptr;
        sd_bus_new(&raw);
        monitor.reset(raw);
        sd_bus_set_address(raw, bus.address().c_str());
        sd_bus_set_bus_client(raw, 1);
        sd_bus_set_monitor(raw, 1);
        ASSERT_GE(sd_bus_start(raw), 0);
        const std::string rule = "sender='" + window.owner() + "'";
        ASSERT_GE(sd_bus_call_method(raw, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus.Monitoring", "BecomeMonitor", nullptr,
                                     nullptr, "asu", 1, rule.c_str(), 0u),
                  0);
    }
    window.onMonitored = [&](sd_bus_message* m) {
        const char* sender = sd_bus_message_get_sender(m);
        sent += sender != nullptr && window.owner() == sender ? 1 : 0;
    };

    const std::size_t before = window.heard().size();
    const auto asked = Clock::now();
    WindowClient::Result updated = window.call(window.newCall("UpdateNow"));
    const auto answered = Clock::now();
    ASSERT_TRUE(updated.ok) << updated.errorName << ": " << updated.errorMessage;
    sd_bus_message_unref(updated.reply);
    const auto finished = [&] {
        for (std::size_t i = before; i < window.heard().size(); ++i) {
            if (window.heard()[i].member == "UpdateFinished") {
                return &window.heard()[i];
            }
        }
        return static_cast<const Heard*>(nullptr);
    };
    ASSERT_TRUE(window.waitFor([&] { return finished() != nullptr; }, 15s, monitor.get()))
        << fileText(out);
    const Heard end = *finished();
    // Whatever else the service still sends about this update comes at once.
    window.waitFor([] { return false; }, 300ms, monitor.get());

    EXPECT_TRUE(end.succeeded);
    EXPECT_EQ(end.server, "local");
    EXPECT_TRUE(end.clockSet); // as far as a dry run sets it
    EXPECT_LT(std::abs(end.offset), 1.0);
    // The status and the figures changed before the end was told, so a
    // window that reads them on UpdateFinished reads the new ones.
    std::set<std::string> changedBeforeEnd;
    std::string lastStatus;
    for (std::size_t i = before; i < window.heard().size(); ++i) {
        const Heard& heard = window.heard()[i];
        if (heard.member == "UpdateFinished") {
            break;
        }
        changedBeforeEnd.insert(heard.changed.begin(), heard.changed.end());
        if (!heard.statusText.empty()) {
            lastStatus = heard.statusText;
        }
    }
    for (const char* property : {"StatusText", "Statistics", "Updating", "LastUpdate"}) {
        EXPECT_TRUE(changedBeforeEnd.count(property)) << property;
    }
    EXPECT_EQ(lastStatus.rfind("local Last update: ", 0), 0u) << lastStatus;
    EXPECT_EQ(window.stringProperty("StatusText"), lastStatus);
    EXPECT_EQ(window.dictProperty("Statistics").at("NumberOfAttempts"), "1");
    EXPECT_EQ(window.dictProperty("LastUpdate").at("ServerName"), "local");

    const auto ms = [](Clock::duration span) {
        return std::chrono::duration<double, std::milli>(span).count();
    };
    // Figures for the record: the method answers before the update has run.
    std::printf("UpdateNow: reply after %.1f ms, UpdateFinished after %.1f ms; the service sent "
                "%d bus messages for the update\n",
                ms(answered - asked), ms(end.when - asked), sent);
    EXPECT_LT(answered - asked, 2s);
    // Polkit's question, the reply, the changes as they happen and the end:
    // no flood of signals, one per property and moment.
    EXPECT_GE(sent, 4);
    EXPECT_LE(sent, 8);

    // "Clear All Statistics" reaches every window.
    const std::size_t beforeClear = window.heard().size();
    WindowClient::Result cleared = window.call(window.newCall("ClearStatistics"));
    ASSERT_TRUE(cleared.ok) << cleared.errorMessage;
    sd_bus_message_unref(cleared.reply);
    EXPECT_TRUE(window.waitFor([&] {
        for (std::size_t i = beforeClear; i < window.heard().size(); ++i) {
            if (window.heard()[i].changed.count("Statistics")) {
                return true;
            }
        }
        return false;
    }));
    // The cleared interval is 0: an update follows at once, the first one
    // the cleared statistics count.
    EXPECT_TRUE(window.waitFor([&] {
        for (std::size_t i = beforeClear; i < window.heard().size(); ++i) {
            if (window.heard()[i].member == "UpdateFinished") {
                return true;
            }
        }
        return false;
    }));
    EXPECT_EQ(window.dictProperty("Statistics").at("NumberOfAttempts"), "1");

    // The Servers page's test: answered once the query has ended, with the
    // outcome and each step, while the service goes on meanwhile.
    sd_bus_message* test = window.newCall("TestServer");
    sd_bus_message_append(test, "a{sv}", 1, "ServerName", "s", "local");
    WindowClient::Result tested = window.call(test);
    ASSERT_TRUE(tested.ok) << tested.errorName << ": " << tested.errorMessage;
    const auto outcome = WindowClient::readDict(tested.reply);
    sd_bus_message_unref(tested.reply);
    EXPECT_EQ(outcome.at("Status"), "1"); // Available
    EXPECT_EQ(outcome.at("Handled"), "true");
    EXPECT_EQ(outcome.at("ClockSetMessage"), "");
    EXPECT_NE(outcome.at("Steps").find("Reply ok, Judgement ok"), std::string::npos)
        << outcome.at("Steps");
    EXPECT_EQ(outcome.at("ReplyEvaluated"), "true");
    EXPECT_LT(std::abs(std::stod(outcome.at("Offset"))), 1.0);
}

TEST_F(ServiceBusTest, SettingsChangeOnlyWithPolkitsYesAndReachTheFileAndEveryWindow) {
    QUORVEX_REQUIRE_PRIVATE_SYSTEM_BUS();
    ASSERT_TRUE(startBus({})) << bus.log();
    const fs::path out = m_directory / "service.out";
    const pid_t service = startService(out);
    WindowClient window(bus.address());
    ASSERT_TRUE(window.connected() && window.listen()) << fileText(out);

    const auto setServer = [&](const char* name, const char* address, int priority) {
        sd_bus_message* call = window.newCall("SetServer");
        // As a window in Python sends it: every number an 'i'.
        sd_bus_message_append(call, "a{sv}", 3, "ServerName", "s", name, "ServerAddress", "s",
                              address, "Priority", "i", priority);
        WindowClient::Result result = window.call(call);
        sd_bus_message_unref(result.reply);
        return result;
    };

    // Polkit says no: nothing changes, and the refusal says why in words.
    WindowClient::Result refused = setServer("lan", "127.0.0.1:1234", 7);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.errorName, "org.freedesktop.DBus.Error.AccessDenied");
    // This test is in no login session that logind knows (there is none).
    EXPECT_NE(refused.errorMessage.find("needs an administrator"), std::string::npos)
        << refused.errorMessage;
    EXPECT_NE(refused.errorMessage.find("group quorvex"), std::string::npos);
    EXPECT_EQ(fileText(settings).find("ServerName=lan"), std::string::npos);
    EXPECT_TRUE(window.servers().empty());

    // Polkit says yes: saved, and every window is told to read the list again.
    ASSERT_TRUE(allow({"example.velmarin.quorvex.configure"}));
    const std::size_t before = window.heard().size();
    WindowClient::Result accepted = setServer("lan", "127.0.0.1:1234", 7);
    ASSERT_TRUE(accepted.ok) << accepted.errorName << ": " << accepted.errorMessage;
    EXPECT_NE(fileText(settings).find("ServerName=lan"), std::string::npos) << fileText(settings);
    EXPECT_NE(fileText(settings).find("Priority=7"), std::string::npos);
    EXPECT_TRUE(window.waitFor([&] {
        for (std::size_t i = before; i < window.heard().size(); ++i) {
            if (window.heard()[i].invalidated.count("Servers")) {
                return true;
            }
        }
        return false;
    }));
    ASSERT_EQ(window.servers().size(), 1u);
    EXPECT_EQ(window.servers()[0].at("Priority"), "7");

    // Refused as the Servers page refuses it, in its words; nothing saved.
    WindowClient::Result invalid = setServer("lan", "127.0.0.1:1234", 11);
    EXPECT_EQ(invalid.errorName, "org.freedesktop.DBus.Error.InvalidArgs");
    EXPECT_NE(invalid.errorMessage.find("from 0 to 10"), std::string::npos) << invalid.errorMessage;
    EXPECT_EQ(fileText(settings).find("Priority=11"), std::string::npos);

    // The Update section: what is not given stays; the file holds the whole
    // section, and the change is announced with its value.
    const std::size_t beforeSettings = window.heard().size();
    sd_bus_message* settingsCall = window.newCall("SetUpdateSettings");
    sd_bus_message_append(settingsCall, "a{sv}", 2, "FixedInterval", "i", 2, "TimeValueName", "s",
                          "Minutes");
    WindowClient::Result changed = window.call(settingsCall);
    ASSERT_TRUE(changed.ok) << changed.errorMessage;
    sd_bus_message_unref(changed.reply);
    EXPECT_NE(fileText(settings).find("FixedInterval=2"), std::string::npos);
    EXPECT_NE(fileText(settings).find("SafetyFactor=2"), std::string::npos);
    EXPECT_TRUE(window.waitFor([&] {
        for (std::size_t i = beforeSettings; i < window.heard().size(); ++i) {
            if (window.heard()[i].changed.count("UpdateSettings")) {
                return true;
            }
        }
        return false;
    }));
    EXPECT_EQ(window.dictProperty("UpdateSettings").at("TimeValueName"), "Minutes");
    // The Status section goes the same way.
    sd_bus_message* logCall = window.newCall("SetLogSettings");
    sd_bus_message_append(logCall, "a{sv}", 1, "HistoryLength", "u", 3);
    WindowClient::Result logged = window.call(logCall);
    ASSERT_TRUE(logged.ok) << logged.errorMessage;
    sd_bus_message_unref(logged.reply);
    EXPECT_NE(fileText(settings).find("HistoryLength=3"), std::string::npos) << fileText(settings);

    // A second service on the same bus cannot own the name: it says so once
    // and keeps the clock all the same.
    const fs::path secondOut = m_directory / "second.out";
    const pid_t second = startService(secondOut);
    EXPECT_NE(fileText(secondOut).find("another program owns the name"), std::string::npos)
        << fileText(secondOut);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(waitpid(second, nullptr, WNOHANG), 0);          // still running
    EXPECT_EQ(window.stringProperty("ClockMode"), "dry-run"); // the first still answers
    EXPECT_EQ(waitpid(service, nullptr, WNOHANG), 0);
}

} // namespace
