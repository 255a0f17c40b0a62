#pragma once
// A server test run by the time service: its TestServer call, answered once
// the service's query has ended, with the outcome and every step. Until the
// answer comes nothing is known but that the test runs; destroying the test
// only drops the answer (the service ends its query at the server's timeout).

#include "app/server_test.h"

#include <QDBusPendingCall>
#include <QObject>
#include <QString>

class QDBusPendingCallWatcher;

namespace quorvex::ui {

class BusServerTest : public QObject, public ServerTest {
    Q_OBJECT

public:
    explicit BusServerTest(const QDBusPendingCall& call, QObject* parent = nullptr);
    // A test that could not be asked for: finished, with the reason.
    explicit BusServerTest(QString refusal, QObject* parent = nullptr);

    bool finished() const override { return m_finished; }
    bool handled() const override { return m_handled; }
    QueryStatus status() const override { return m_status; }
    std::int32_t offsetSeconds() const override { return m_offsetSeconds; }
    std::uint16_t offsetMilliseconds() const override { return m_offsetMilliseconds; }
    std::vector<ServerTestStep> steps() const override { return m_steps; }
    std::optional<QString> stepUnderWay() const override { return std::nullopt; }
    bool answeredAtItsEnd() const override { return true; }
    QString refusal() const override { return m_refusal; }

private:
    void answered(QDBusPendingCallWatcher* watcher);

    bool m_finished = false;
    bool m_handled = false;
    QueryStatus m_status = QueryStatus::Unreachable;
    std::int32_t m_offsetSeconds = 0;
    std::uint16_t m_offsetMilliseconds = 0;
    std::vector<ServerTestStep> m_steps;
    QString m_refusal;
};

} // namespace quorvex::ui
