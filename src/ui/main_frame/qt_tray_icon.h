/*
 * Holds the QSystemTrayIcon by value, so the icon lives and dies with this object, and each
 * override is a direct call on it.
 */
#pragma once
// The tray icon on QSystemTrayIcon.

#include "main_frame/tray_icon.h"

#include <QSystemTrayIcon>

namespace quorvex::ui {

class QtTrayIcon : public TrayIcon {
    Q_OBJECT

public:
    explicit QtTrayIcon(QObject* parent = nullptr);

    bool isAvailable() const override;
    void add(const QIcon& icon, const QString& toolTip, QMenu* menu) override;
    void modify(const QIcon& icon) override;
    void setToolTip(const QString& toolTip) override;
    void remove() override;

private:
    QSystemTrayIcon m_icon;
};

} // namespace quorvex::ui
