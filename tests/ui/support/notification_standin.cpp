#include "ui/support/notification_standin.h"

#include "support/end_with_test.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <cstdlib>
#include <unistd.h>

namespace quorvex::ui::testing {

namespace {
const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
// Connection name shared by the readiness probe, invokeAction and the destructor's disconnect.
const QString ProbeName = QStringLiteral("quorvex-standin-probe");
} // namespace

NotificationStandIn::NotificationStandIn() {
    quorvex::testing::TimedatedStandIn::Options busOnly;
    busOnly.startService = false;
    m_bus = std::make_unique<quorvex::testing::TimedatedStandIn>(busOnly);
    // Without a bus nothing else is started, so running() stays false.
    if (!m_bus->running()) {
        return;
    }
    const QString address = QString::fromStdString(m_bus->address());
    // Before the program's first use of the session bus, which Qt connects once.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", m_bus->address().c_str(), 1);
    // The log path is the text after the first '=' of the address plus ".calls":
    // "unix:path=/tmp/b/bus" gives "/tmp/b/bus.calls".
    m_logPath = QString::fromStdString(m_bus->address()).section(QLatin1Char('='), 1) +
                QStringLiteral(".calls");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    m_service.setProcessEnvironment(environment);
    m_service.setProcessChannelMode(QProcess::MergedChannels);
    // Runs in the child before it executes python3, with the test process's PID captured here in
    // the parent.
    m_service.setChildProcessModifier([test = ::getpid()] { quorvex::testing::endWithTest(test); });
    m_service.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--session"),
                     QStringLiteral("--template"), QStringLiteral("notification_daemon"),
                     QStringLiteral("-l"), m_logPath});
    // A service that fails to start leaves m_ready false.
    if (!m_service.waitForStarted(10000)) {
        return;
    }
    // Ready once its name is on the bus.
    QDBusConnection probe = QDBusConnection::connectToBus(address, ProbeName);
    // Polls every 50 ms for up to 10 s and gives up early if the service exits; only a registered
    // name sets m_ready.
    const QDeadlineTimer limit(10000);
    while (!limit.hasExpired() && m_service.state() == QProcess::Running) {
        if (probe.isConnected() && probe.interface()->isServiceRegistered(Service).value()) {
            m_ready = true;
            break;
        }
        QThread::msleep(50);
    }
}

NotificationStandIn::~NotificationStandIn() {
    // The probe goes first, then the service, and the bus last, so the service is stopped while
    // its bus still exists.
    QDBusConnection::disconnectFromBus(ProbeName);
    if (m_service.state() != QProcess::NotRunning) {
        m_service.terminate(); // SIGTERM to its own PID
        if (!m_service.waitForFinished(5000)) {
            m_service.kill();
            m_service.waitForFinished(5000);
        }
    }
    m_bus.reset(); // stops the bus daemon by its PID and removes the folder
}

QStringList NotificationStandIn::notifications() const {
    // A missing or unreadable log yields an empty list.
    QFile file(m_logPath);
    QStringList out;
    if (!file.open(QIODevice::ReadOnly)) {
        return out;
    }
    // dbusmock logs "<time> Notify "app" id "icon" "summary" "body" [actions] {hints} timeout".
    static const QRegularExpression call(
        QStringLiteral("^\\S+ Notify \"[^\"]*\" \\d+ \"[^\"]*\" \"([^\"]*)\" \"([^\"]*)\""));
    // Lines that do not match, such as other methods or a summary holding a quote, are skipped;
    // 12.5 Notify "app" 0 "" "Hi" "There" gives "Hi|There".
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QRegularExpressionMatch match = call.match(QString::fromUtf8(line));
        if (match.hasMatch()) {
            out << match.captured(1) + QLatin1Char('|') + match.captured(2);
        }
    }
    return out;
}

void NotificationStandIn::invokeAction(uint id, const QString& action) {
    // Calls dbusmock's EmitSignal on the notification object, naming the interface, the signal and
    // its signature "us", with the id and the action each wrapped as a variant.
    QDBusMessage message = QDBusMessage::createMethodCall(
        Service, Path, QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("EmitSignal"));
    message << Service << QStringLiteral("ActionInvoked") << QStringLiteral("us")
            << QVariantList{QVariant::fromValue(QDBusVariant(id)),
                            QVariant::fromValue(QDBusVariant(action))};
    // Blocks for up to 5 s on the probe connection; the reply is ignored.
    QDBusConnection(ProbeName).call(message, QDBus::Block, 5000);
}

QString NotificationStandIn::log() {
    // Standard output and error are merged; readAll consumes them, so each call returns only what
    // arrived since the last one.
    return QString::fromUtf8(m_service.readAll());
}

} // namespace quorvex::ui::testing
