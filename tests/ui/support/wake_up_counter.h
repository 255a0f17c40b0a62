#pragma once
// Counts how often the window's thread wakes from sleep while the program
// idles: the measure of a window that should sleep in the tray.

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

namespace quorvex::ui::testing {

// Returns from the event loop's wait that lasted at least 2 ms, over some
// seconds of idling (a wait that ends at once only hands on an event posted
// in the same wake-up).
inline int wakeUpsOver(int seconds) {
    QCoreApplication::processEvents();
    int wakeUps = 0;
    QElapsedTimer waiting;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    const QMetaObject::Connection sleeping = QObject::connect(
        dispatcher, &QAbstractEventDispatcher::aboutToBlock, [&waiting] { waiting.start(); });
    const QMetaObject::Connection waking =
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [&] {
            if (waiting.isValid() && waiting.nsecsElapsed() >= 2'000'000) {
                ++wakeUps;
            }
            waiting.invalidate();
        });
    QEventLoop idle;
    QTimer::singleShot(seconds * 1000, &idle, &QEventLoop::quit);
    idle.exec();
    QObject::disconnect(sleeping);
    QObject::disconnect(waking);
    return wakeUps;
}

// How long a wake-up test idles, s: QUORVEX_IDLE_SECONDS, else 3.
inline int idleSeconds() {
    const int given = qEnvironmentVariableIntValue("QUORVEX_IDLE_SECONDS");
    return given > 0 ? given : 3;
}

} // namespace quorvex::ui::testing
