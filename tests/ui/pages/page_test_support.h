#pragma once
// Helpers shared by the page tests: finding controls by object name and
// waiting for the event loop.

#include "platform/system_clock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

// Readable QStrings in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace quorvex::ui::testing {

template <typename W> W* control(QWidget* page, const char* name) {
    W* widget = page->findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << "no control named " << name;
    return widget;
}

inline QString textOf(QWidget* page, const char* name) {
    QLineEdit* box = control<QLineEdit>(page, name);
    return box ? box->text() : QString();
}

inline void setText(QWidget* page, const char* name, const QString& text) {
    if (QLineEdit* box = control<QLineEdit>(page, name)) {
        box->setText(text);
    }
}

// Runs the event loop until the condition holds or the time is up.
inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Seconds since 1970 at the given UTC calendar moment.
inline UtcTime utcAt(int year, unsigned month, unsigned day, int hour, int minute, int second) {
    using namespace std::chrono;
    return sys_days{std::chrono::year{year} / month / day} + hours{hour} + minutes{minute} +
           seconds{second};
}

} // namespace quorvex::ui::testing
