/*
 * Holds the outcome of the service's TestServer call. The first constructor watches the pending
 * call, and answered() fills the fields once the reply arrives, or only the refusal words on an
 * error. The second constructor makes a test that is already finished, with its reason. Steps
 * arrive as a D-Bus array of structures and are unpacked in order.
 */
#include "app/bus_server_test.h"

#include "app/bus_refusal.h"
#include "app/service_dictionaries.h"

#include <QDBusArgument>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace quorvex::ui {

namespace {

// Steps: a(sbus): the step's name, passed, elapsed ms, what happened.
std::vector<ServerTestStep> stepsFrom(const QVariant& value) {
    std::vector<ServerTestStep> steps;
    // Anything other than a marshalled D-Bus argument, including a missing Steps entry, gives no
    // steps.
    if (value.userType() != qMetaTypeId<QDBusArgument>()) {
        return steps;
    }
    const QDBusArgument argument = value.value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        ServerTestStep step;
        // Read into a uint to match the u in a(sbus) before it goes into the step.
        uint elapsedMs = 0;
        argument.beginStructure();
        argument >> step.name >> step.passed >> elapsedMs >> step.detail;
        argument.endStructure();
        step.elapsedMs = elapsedMs;
        steps.push_back(std::move(step));
    }
    argument.endArray();
    return steps;
}

} // namespace

BusServerTest::BusServerTest(const QDBusPendingCall& call, QObject* parent) : QObject(parent) {
    auto* watcher = new QDBusPendingCallWatcher(call, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &BusServerTest::answered);
}

BusServerTest::BusServerTest(QString refusal, QObject* parent)
    : QObject(parent), m_finished(true), m_refusal(std::move(refusal)) {}

void BusServerTest::answered(QDBusPendingCallWatcher* watcher) {
    const QDBusPendingReply<QVariantMap> reply = *watcher;
    watcher->deleteLater();
    m_finished = true;
    if (reply.isError()) {
        m_refusal = refusalWords(reply.error());
        return;
    }
    const QVariantMap outcome = reply.value();
    m_handled = outcome.value(QStringLiteral("Handled")).toBool();
    bool known = false;
    const int status = outcome.value(QStringLiteral("Status")).toInt(&known);
    // A Status that is absent or not a number leaves the default, Unreachable.
    if (known) {
        m_status = static_cast<QueryStatus>(status);
    }
    m_offsetSeconds = outcome.value(QStringLiteral("OffsetSeconds")).toInt();
    m_offsetMilliseconds =
        static_cast<std::uint16_t>(outcome.value(QStringLiteral("OffsetMilliseconds")).toUInt());
    m_steps = stepsFrom(outcome.value(QStringLiteral("Steps")));
}

} // namespace quorvex::ui
