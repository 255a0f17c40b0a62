// The real program on a real X server: Xvfb with trayer as the tray host. It
// starts, shows its window, ticks, obeys its tray menu and a double-click on
// the tray icon, and on SIGTERM saves its settings and ends. Skipped where
// Xvfb, trayer or xdotool are missing.
#include "support/end_with_test.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

constexpr int WaitMs = 10'000;

// Ends the processes this test started, newest first, also when it fails.
class ProcessGroup {
public:
    ~ProcessGroup() {
        for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it) {
            QProcess& process = **it;
            if (process.state() != QProcess::NotRunning) {
                // This process's own PID only; SIGTERM first so that Xvfb cleans up.
                process.terminate();
                if (!process.waitForFinished(3000)) {
                    process.kill();
                    process.waitForFinished(3000);
                }
            }
        }
    }
    QProcess& start(const QString& program, const QStringList& arguments,
                    const QProcessEnvironment& environment, bool readOutput = false) {
        m_processes.push_back(std::make_unique<QProcess>());
        QProcess& process = *m_processes.back();
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setChildProcessModifier(
            [test = ::getpid()] { quorvex::testing::endWithTest(test); });
        if (!readOutput) {
            process.setStandardOutputFile(QProcess::nullDevice());
        }
        process.start(program, arguments);
        process.waitForStarted(WaitMs);
        return process;
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

bool waitFor(const std::function<bool()>& condition, int timeoutMs = WaitMs) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        if (condition()) {
            return true;
        }
        QThread::msleep(50);
    }
    return condition();
}

class X11Session {
public:
    explicit X11Session(const QString& runtimeDir) {
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
        m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                             runtimeDir + QStringLiteral("/config"));
        m_environment.insert(QStringLiteral("XDG_STATE_HOME"),
                             runtimeDir + QStringLiteral("/state"));
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    }

    // Starts Xvfb; false when it would not start.
    bool startServer(ProcessGroup& processes) {
        // Xvfb picks a display number nobody uses (taking its lock as it does,
        // so parallel runs cannot collide) and writes it to standard output.
        QProcess& server = processes.start(QStringLiteral("Xvfb"),
                                           {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                            QStringLiteral("-screen"), QStringLiteral("0"),
                                            QStringLiteral("1024x768x24"),
                                            QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                            // Without it the server resets whenever its last client
                                            // leaves, refusing the next one for a moment.
                                            QStringLiteral("-noreset")},
                                           m_environment, true);
        QByteArray display;
        while (!display.contains('\n') && server.waitForReadyRead(WaitMs)) {
            display += server.readAllStandardOutput();
        }
        display = display.trimmed();
        bool number = false;
        display.toInt(&number);
        if (!number) {
            return false;
        }
        m_environment.insert(QStringLiteral("DISPLAY"),
                             QStringLiteral(":") + QString::fromLatin1(display));
        // Ready once it answers a client.
        return waitFor([&] {
                   return server.state() == QProcess::NotRunning ||
                          !xdotool({QStringLiteral("getdisplaygeometry")}).isEmpty();
               }) &&
               server.state() == QProcess::Running;
    }

    const QProcessEnvironment& environment() const { return m_environment; }

    // xdotool's output lines; empty when it found nothing.
    QStringList xdotool(const QStringList& arguments) const {
        QProcess tool;
        tool.setProcessEnvironment(m_environment);
        tool.start(QStringLiteral("xdotool"), arguments);
        if (!tool.waitForFinished(WaitMs)) {
            tool.kill();
            tool.waitForFinished();
            return {};
        }
        return QString::fromLocal8Bit(tool.readAllStandardOutput())
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    bool mainWindowVisible() const {
        return !xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                         QStringLiteral("--name"), QStringLiteral("^Velmarin Quorvex")})
                    .isEmpty();
    }

private:
    QProcessEnvironment m_environment;
};

TEST(XvfbSmoke, RunsWithATrayObeysItsMenuAndSavesOnSigterm) {
    for (const char* tool : {"Xvfb", "trayer", "xdotool", "setpriv"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            GTEST_SKIP() << tool << " is not installed";
        }
    }
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile::setPermissions(folder.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString settings = folder.filePath(QStringLiteral("quorvex.ini"));
    const QString log = folder.filePath(QStringLiteral("quorvex.log"));

    ProcessGroup processes;
    X11Session session(folder.path());
    ASSERT_TRUE(session.startServer(processes)) << "no X server would start";

    QProcess& trayer = processes.start(QStringLiteral("trayer"),
                                       {QStringLiteral("--edge"), QStringLiteral("top"),
                                        QStringLiteral("--align"), QStringLiteral("right"),
                                        QStringLiteral("--widthtype"), QStringLiteral("request"),
                                        QStringLiteral("--height"), QStringLiteral("24"),
                                        QStringLiteral("--SetDockType"), QStringLiteral("true")},
                                       session.environment());
    ASSERT_TRUE(waitFor([&] {
        return !session
                    .xdotool({QStringLiteral("search"), QStringLiteral("--classname"),
                              QStringLiteral("trayer")})
                    .isEmpty();
    })) << "trayer did not come up, state "
        << trayer.state() << " on " << session.environment().value("DISPLAY").toStdString();
    ASSERT_EQ(trayer.state(), QProcess::Running);

    // Without the right to set the clock, and in dry-run besides.
    QProcess& program = processes.start(
        QStringLiteral("setpriv"),
        {QStringLiteral("--bounding-set"), QStringLiteral("-sys_time"),
         QStringLiteral("--inh-caps"), QStringLiteral("-sys_time"), QStringLiteral(QUORVEX_BINARY),
         QStringLiteral("--dry-run"), QStringLiteral("--no-splash"), QStringLiteral("--settings"),
         settings, QStringLiteral("--log"), log},
        session.environment());
    ASSERT_TRUE(waitFor([&] { return session.mainWindowVisible(); })) << "the window never showed";

    // The tray icon is the program's small window inside trayer.
    QString trayIcon;
    ASSERT_TRUE(waitFor([&] {
        for (const QString& window :
             session.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                              QStringLiteral("--classname"), QStringLiteral("quorvex")})) {
            const QStringList name = session.xdotool({QStringLiteral("getwindowname"), window});
            if (!name.isEmpty() && !name.first().startsWith(QLatin1String("Velmarin Quorvex"))) {
                trayIcon = window;
                return true;
            }
        }
        return false;
    })) << "no tray icon";

    QThread::msleep(1500); // a couple of ticks
    ASSERT_EQ(program.state(), QProcess::Running);

    // Right-click, "&Hide".
    session.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), trayIcon,
                     QStringLiteral("8"), QStringLiteral("8"), QStringLiteral("click"),
                     QStringLiteral("3")});
    QThread::msleep(400);
    session.xdotool({QStringLiteral("key"), QStringLiteral("h")});
    EXPECT_TRUE(waitFor([&] { return !session.mainWindowVisible(); }, 3000))
        << "Hide left the window shown";

    // A double-click brings it back.
    session.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), trayIcon,
                     QStringLiteral("8"), QStringLiteral("8"), QStringLiteral("click"),
                     QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
                     QStringLiteral("80"), QStringLiteral("1")});
    EXPECT_TRUE(waitFor([&] { return session.mainWindowVisible(); }, 3000))
        << "double-click did not restore";

    // The update at start saved the records already; the shut-down writes them again.
    QFile::remove(settings);
    ASSERT_FALSE(QFile::exists(settings));
    program.terminate(); // SIGTERM to the program's own PID
    ASSERT_TRUE(program.waitForFinished(WaitMs)) << "SIGTERM did not end the program";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    QFile saved(settings);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << "the settings were not written";
    const QByteArray text = saved.readAll();
    EXPECT_TRUE(text.contains("[Index]")) << text.toStdString();
    EXPECT_TRUE(text.contains("[Drift]")) << text.toStdString();
}

} // namespace
