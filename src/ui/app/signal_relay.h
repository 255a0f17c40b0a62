#pragma once
// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the user-interface
// thread, so that a log-off, a shut-down or Ctrl+C end the program through its
// orderly shut-down. The handler only writes the signal number to a socket
// pair; the work happens when the event loop reads it.

#include <QObject>
#include <csignal>
#include <vector>

class QSocketNotifier;

namespace quorvex::ui {

class SignalRelay : public QObject {
    Q_OBJECT

public:
    // At most one relay exists at a time; it restores the earlier handlers when it goes.
    explicit SignalRelay(std::vector<int> signalNumbers, QObject* parent = nullptr);
    ~SignalRelay() override;

    bool active() const { return m_notifier != nullptr; }

signals:
    void received(int signalNumber);

private:
    void readPending();

    std::vector<int> m_signals;
    std::vector<struct sigaction> m_previous;
    int m_sockets[2] = {-1, -1};
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace quorvex::ui
