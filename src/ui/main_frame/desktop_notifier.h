#pragma once
// A desktop notification as the main window sends it: a summary, a body, and
// the window itself as its action. Behind an interface so that tests can
// count what the window tells without a notification service.

#include <QObject>

class QString;

namespace quorvex::ui {

class DesktopNotifier : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~DesktopNotifier() override = default;

    // Shows a notification; it replaces the one this notifier showed before,
    // if that is still on screen. Never blocks and never fails loudly: without
    // a notification service nothing is shown.
    virtual void notify(const QString& summary, const QString& body) = 0;

signals:
    // The user clicked one of this notifier's notifications.
    void activated();
};

} // namespace quorvex::ui
