#pragma once
// The main window: the tab view above the clock status bar, and the tray icon
// with its menu. It drives the front's tick while the window is shown: every
// 700 ms while the engine runs in this process, once a second when it is
// attached to the system's time service. Hidden, it sleeps: the tick runs
// only when it has work or the front asks for it. The status line, the tray
// icon and tooltip and the notifications follow the front. Closing or
// minimising only hides it while a tray exists to bring it back; where there
// is none, minimise works as usual and close ends the program.

#include "main_frame/update_notifications.h"
#include "tab_view/page_factory.h"

#include <QIcon>
#include <QMainWindow>
#include <QTimer>
#include <cstdint>
#include <memory>

class QMenu;
class QScrollArea;
class QAction;

namespace quorvex::ui {

class CClockStatusBar;
class CTabView;
class TrayIcon;
class DesktopNotifier;

struct FrameOptions {
    bool dryRun = false; // the title says so
    bool showSplash = true;
};

class CMainFrame : public QMainWindow {
    Q_OBJECT

public:
    // The pages are created and initialised here; the caller has loaded the
    // records and set the front. The first tick runs before the constructor
    // returns.
    CMainFrame(AppServices& services, std::unique_ptr<TrayIcon> tray, const PageFactory& pages,
               FrameOptions options, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Normal (true) or failure (false) tray icon. Any thread may call it; the
    // change is made on the window's thread. Every call modifies the tray
    // icon, also when the state stays the same. Dropped until the icon is added.
    void SetTrayIconState(bool synchronized);

    // Shows the window (or, when minimised, leaves it in the tray) and the splash.
    void showAtStart(bool minimised);
    // Shows the window normally, in front, with the focus.
    void restore();
    bool trayAvailable() const;
    // Sizes and places the window inside the given screen area (available
    // geometry, logical pixels): centred, at most as large as the area
    // leaves room for; the pages scroll only when even their least size
    // does not fit.
    void fitInto(const QRect& available);

    // Shut-down, in the order the application runs them: no more ticks and tray
    // changes; then (after the cycle stopped) the pages save their settings and
    // the tray icon goes.
    void stopTicks();
    void finalise();

    // Where updates that start failing, work again or refuse a large
    // correction are told (when the user has not switched that off); none:
    // nowhere. Clicking a notification brings the window up.
    void setNotifier(std::unique_ptr<DesktopNotifier> notifier);
    DesktopNotifier* notifier() const { return m_notifier.get(); }

    CTabView* view() const { return m_view; }
    CClockStatusBar* clockStatusBar() const { return m_statusBar; }
    TrayIcon* tray() const { return m_tray.get(); }
    QMenu* trayMenu() const { return m_trayMenu.get(); }

signals:
    // "E&xit" from the tray menu, or a close where no tray exists.
    void exitRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    class TrayRelay;

    void buildTrayMenu();
    // Ctrl+Q quits, F1 opens the manual.
    void addShortcuts();
    void tick();
    void scheduleClockTick();
    // Whether anyone can see the window (shown, not minimised).
    bool watched() const;
    // Sets the tick's next wake-up: the engine's pace while the window is
    // watched, else when the front's next work falls due.
    void armTick();
    void armTickSoon();
    // Takes in a new outcome (a notification, when it is worth one) and
    // brings the tray's tooltip up to date.
    void noteLastUpdate();
    void refreshTrayToolTip();
    void applyTrayIconState(bool synchronized);

    AppServices& m_services;
    std::unique_ptr<TrayIcon> m_tray;
    std::unique_ptr<QMenu> m_trayMenu;
    std::unique_ptr<DesktopNotifier> m_notifier;
    UpdateNotifications m_notifications;
    CTabView* m_view = nullptr;
    QScrollArea* m_scroller = nullptr; // only when the pages cannot shrink to the screen
    QSize m_naturalSize;               // the size the pages ask for
    CClockStatusBar* m_statusBar = nullptr;
    QIcon m_normalIcon;
    QIcon m_failureIcon;
    const QIcon* m_activeIcon = nullptr; // none until the tray icon is added
    QTimer m_tickTimer;
    std::shared_ptr<TrayRelay> m_trayRelay;
    FrameOptions m_options;
    QString m_trayToolTip;
    std::uint64_t m_seenUpdate = 0; // sequence of the last update outcome taken in
    std::int64_t m_startedUtc = 0;  // when the window came up, seconds since 1970
    bool m_ticksStopped = false;
    bool m_finalised = false;
};

} // namespace quorvex::ui
