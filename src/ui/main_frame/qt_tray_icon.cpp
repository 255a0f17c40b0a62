/*
 * Implements the tray interface by forwarding each call to one QSystemTrayIcon member; a
 * double-click activation becomes the interface's doubleClicked signal, and every other activation
 * reason is dropped.
 */
#include "main_frame/qt_tray_icon.h"

#include <QMenu>

namespace quorvex::ui {

QtTrayIcon::QtTrayIcon(QObject* parent) : TrayIcon(parent) {
    m_icon.setObjectName(QStringLiteral("trayIcon"));
    connect(&m_icon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // The right button opens the menu by itself; other clicks do nothing.
                if (reason == QSystemTrayIcon::DoubleClick) {
                    emit doubleClicked();
                }
            });
}

bool QtTrayIcon::isAvailable() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void QtTrayIcon::add(const QIcon& icon, const QString& toolTip, QMenu* menu) {
    m_icon.setIcon(icon);
    m_icon.setToolTip(toolTip);
    m_icon.setContextMenu(menu);
    m_icon.show();
}

void QtTrayIcon::modify(const QIcon& icon) {
    m_icon.setIcon(icon);
}

void QtTrayIcon::setToolTip(const QString& toolTip) {
    m_icon.setToolTip(toolTip);
}

// The icon is hidden before its menu is detached; setContextMenu(nullptr) does not delete the
// menu, so the QMenu passed to add() stays alive with its owner.
void QtTrayIcon::remove() {
    m_icon.hide();
    m_icon.setContextMenu(nullptr);
}

} // namespace quorvex::ui
