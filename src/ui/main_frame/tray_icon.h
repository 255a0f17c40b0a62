#pragma once
// The notification-area icon as the main window uses it: add once, modify on
// every state change, remove at the end. Behind an interface so that tests
// can count what the window asks of the tray.

#include <QObject>

class QIcon;
class QMenu;
class QString;

namespace quorvex::ui {

class TrayIcon : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~TrayIcon() override = default;

    // Whether a tray host exists now; without one a hidden window is unreachable.
    virtual bool isAvailable() const = 0;
    virtual void add(const QIcon& icon, const QString& toolTip, QMenu* menu) = 0;
    virtual void modify(const QIcon& icon) = 0;
    // Replaces the tooltip given to add().
    virtual void setToolTip(const QString& toolTip) = 0;
    virtual void remove() = 0;

signals:
    void doubleClicked();
};

} // namespace quorvex::ui
