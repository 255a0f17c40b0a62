// The window in front of the real time service: `quorvex-sync --service
// --dry-run` on a private bus with polkit's stand-in, chronyd on loopback as
// its server. The stand-in tests pin down the window's side; this one shows
// that the window and the service speak the same interface.

#include "app/c_time_sync_app.h"
#include "main_frame/c_clock_status_bar.h"
#include "main_frame/c_main_frame.h"
#include "main_frame/desktop_notifier.h"
#include "pages/report_list_view.h"
#include "platform/process_environment.h"
#include "support/chrony_server.h"
#include "support/end_with_test.h"
#include "support/private_system_bus.h"
#include "tab_view/c_tab_view.h"
#include "ui/pages/page_test_support.h"
#include "ui/pages/server_fixtures.h"
#include "ui/shell/shell_fixture.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUuid>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvex::ui::testing {
namespace {

using quorvex::testing::ChronyServer;
using quorvex::testing::PrivateSystemBus;

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class WindowAndService : public ::testing::Test {
protected:
    ~WindowAndService() override {
        if (m_service > 0) {
            kill(m_service, SIGTERM);
            int status = 0;
            waitpid(m_service, &status, 0);
        }
        if (m_client) {
            const QString name = m_client->name();
            m_client.reset();
            QDBusConnection::disconnectFromBus(name);
        }
    }

    // polkit's stand-in says yes to the actions given.
    bool startPolkit(const QStringList& allowed) {
        if (!bus.startMock({"polkitd",
                            "org.freedesktop.PolicyKit1",
                            "/org/freedesktop/PolicyKit1/Authority",
                            "{}",
                            {}})) {
            return false;
        }
        m_client = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
            QString::fromStdString(bus.address()), QUuid::createUuid().toString()));
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.PolicyKit1"),
            QStringLiteral("/org/freedesktop/PolicyKit1/Authority"),
            QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("SetAllowed"));
        call.setArguments({allowed});
        return m_client->call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
    }

    // The service, without the right to set the clock; true once it offers
    // its interface (or false after 10 s).
    bool startService() {
        const std::string out = (folder.path() + "/service.out").toStdString();
        const pid_t test = getpid();
        m_service = fork();
        if (m_service == 0) {
            quorvex::testing::endWithTest(test);
            setenv("QUORVEX_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);
            if (std::freopen(out.c_str(), "w", stdout) == nullptr) {
                _exit(126);
            }
            dup2(fileno(stdout), fileno(stderr));
            const std::string settings = serviceSettings().toStdString();
            const std::string log = (folder.path() + "/service.log").toStdString();
            execlp("setpriv", "setpriv", "--bounding-set", "-sys_time", "--inh-caps", "-sys_time",
                   QUORVEX_SYNC_BINARY, "--service", "--dry-run", "--settings", settings.c_str(),
                   "--log", log.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        return waitFor([&] { return serviceOutput().contains("offering the bus interface"); },
                       10'000);
    }
    QByteArray serviceOutput() const { return readAll(folder.path() + "/service.out"); }
    QString serviceSettings() const { return folder.path() + "/service.ini"; }

    ProcessEnvironment environment() const {
        return ProcessEnvironment(
            {{"QUORVEX_SYSTEM_BUS_ADDRESS", bus.address()}, {"HOME", folder.path().toStdString()}},
            {});
    }

    PrivateSystemBus bus;
    QTemporaryDir folder;

private:
    pid_t m_service = -1;
    std::unique_ptr<QDBusConnection> m_client;
};

TEST_F(WindowAndService, TheWindowUpdatesAndEditsThroughTheRunningService) {
    QUORVEX_REQUIRE_PRIVATE_SYSTEM_BUS();
    QUORVEX_REQUIRE_CHRONYD(false);
    ChronyServer chrony({});
    ASSERT_TRUE(chrony.running()) << chrony.log();
    ASSERT_TRUE(bus.running()) << bus.log();
    std::ofstream(serviceSettings().toStdString())
        << "[Update]\nSynchronizeOnStartup=0\n[Index]\nNServers=1\n[SERVER000]\n"
           "ServerName=local\nServerAddress="
        << chrony.address() << "\nPriority=5\nTimeout=5\nRetryCount=1\n";
    ASSERT_TRUE(startPolkit({QStringLiteral("example.velmarin.quorvex.update-now"),
                             QStringLiteral("example.velmarin.quorvex.configure")}))
        << bus.log();
    ASSERT_TRUE(startService()) << serviceOutput().toStdString();

    CommandLine line;
    line.settingsPath = folder.filePath(QStringLiteral("window.ini"));
    line.logPath = folder.filePath(QStringLiteral("window.log"));
    line.showSplash = false;
    const CTimeSyncApp::Hooks hooks = quietHooks();
    CTimeSyncApp app(line, hooks, environment());
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.attached());

    CTabView* view = app.mainFrame()->view();
    QWidget* servers = view->page(0);
    QWidget* update = view->page(1);
    QWidget* statistics = view->page(3);
    auto* serverList = child<ReportListView>(*servers, "serverList");
    ASSERT_TRUE(waitFor([&] { return serverList->rowCount() == 1; }));
    EXPECT_EQ(serverList->cellText(0, 0), "local");

    // The window's button runs the service's update; its outcome comes back
    // to the statistics and the status bar (a dry run keeps no drift history,
    // so the chart stays as it was).
    child<QPushButton>(*update, "updateNow")->click();
    ASSERT_TRUE(waitFor([&] { return textOf(statistics, "successes") == "1"; }, 10'000))
        << serviceOutput().toStdString();
    EXPECT_TRUE(app.mainFrame()->clockStatusBar()->paneText(0).contains("local"))
        << app.mainFrame()->clockStatusBar()->paneText(0).toStdString();

    // A server added in the window is stored by the service, in its own file.
    child<QLineEdit>(*servers, "siteNameEdit")->setText("second");
    child<QLineEdit>(*servers, "serverAddressEdit")->setText("127.0.0.2");
    child<QPushButton>(*servers, "addButton")->click();
    ASSERT_TRUE(waitFor([&] { return serverList->rowCount() == 2; }));
    EXPECT_TRUE(waitFor([&] { return readAll(serviceSettings()).contains("ServerName=second"); }))
        << readAll(serviceSettings()).toStdString();

    app.requestExit();
    app.shutDown();
    // The window kept nothing of the time keeping itself.
    EXPECT_FALSE(readAll(line.settingsPath).contains("[SERVER"));
    EXPECT_FALSE(QFile::exists(line.logPath));
}

} // namespace
} // namespace quorvex::ui::testing
