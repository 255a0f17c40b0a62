#include "main_frame/c_main_frame.h"

#include "app/app_services.h"
#include "app/message_prompter.h"
#include "app/service_front.h"
#include "engine/engine_context.h"
#include "engine/update_timer.h"
#include "main_frame/c_clock_status_bar.h"
#include "main_frame/desktop_notifier.h"
#include "main_frame/tray_icon.h"
#include "main_frame/tray_tool_tip.h"
#include "pages/dialog_servers.h"
#include "splash/c_splash_window.h"
#include "tab_view/c_tab_view.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMetaObject>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QThread>
#include <QTime>
#include <algorithm>
#include <chrono>
#include <mutex>

namespace quorvex::ui {

// Carries tray state changes from the cycle thread to the window. The engine
// holds it through its handler; the window detaches it before it goes, so a
// late call from a cycle thread finds nobody instead of a dead window.
class CMainFrame::TrayRelay {
public:
    explicit TrayRelay(CMainFrame* frame) : m_frame(frame) {}

    void post(bool synchronized) {
        std::lock_guard lock(m_mutex);
        if (!m_frame) {
            return;
        }
        if (QThread::currentThread() == m_frame->thread()) {
            m_frame->applyTrayIconState(synchronized);
            return;
        }
        CMainFrame* frame = m_frame;
        QMetaObject::invokeMethod(
            frame, [frame, synchronized] { frame->applyTrayIconState(synchronized); },
            Qt::QueuedConnection);
    }

    void detach() {
        std::lock_guard lock(m_mutex);
        m_frame = nullptr;
    }

private:
    std::mutex m_mutex;
    CMainFrame* m_frame;
};

CMainFrame::CMainFrame(AppServices& services, std::unique_ptr<TrayIcon> tray,
                       const PageFactory& pages, FrameOptions options, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      m_services(services), m_tray(std::move(tray)), m_normalIcon(QStringLiteral(":/quorvex.svg")),
      m_failureIcon(QStringLiteral(":/quorvex-failure.svg")), m_options(options) {
    setObjectName(QStringLiteral("mainFrame"));
    ServiceFront& front = *services.front;
    // Attached to the system's time service, the title says so.
    setWindowTitle(options.dryRun     ? tr("Velmarin Quorvex (dry run)")
                   : front.attached() ? tr("Velmarin Quorvex (system service)")
                                      : QStringLiteral("Velmarin Quorvex"));
    setWindowIcon(m_normalIcon);
    // Outcomes that ended before the window came up are history, not news.
    m_startedUtc = std::chrono::floor<std::chrono::seconds>(services.context.clock().nowUtc())
                       .time_since_epoch()
                       .count();

    // The view creates the pages; they initialise at once, on the records the
    // application has loaded.
    m_view = new CTabView(services, pages, this);
    setCentralWidget(m_view);
    m_view->initialisePages();

    m_statusBar = new CClockStatusBar(this);
    setStatusBar(m_statusBar);
    connect(m_statusBar, &CClockStatusBar::attentionShown, &front, &ServiceFront::attentionShown);
    connect(&front, &ServiceFront::statusTextChanged, m_statusBar, &CClockStatusBar::showStatus);
    connect(&front, &ServiceFront::lastUpdateChanged, this, &CMainFrame::noteLastUpdate);
    connect(&front, &ServiceFront::nextUpdateChanged, this, &CMainFrame::refreshTrayToolTip);
    connect(&front, &ServiceFront::trayIconStateChanged, this, &CMainFrame::applyTrayIconState);
    connect(&front, &ServiceFront::callRefused, this,
            [this](const QString& title, const QString& message) {
                m_services.prompter.inform(this, title, message);
            });

    buildTrayMenu();
    addShortcuts();
    m_trayRelay = std::make_shared<TrayRelay>(this);
    services.context.setTrayIconHandler(
        [relay = m_trayRelay](bool synchronized) { relay->post(synchronized); });

    // Tray changes asked for during the first tick find no active icon and are dropped.
    m_activeIcon = nullptr;
    front.start();
    m_statusBar->showClock(services.context.clock());
    noteLastUpdate();
    m_activeIcon = &m_normalIcon;
    if (m_tray) {
        m_tray->add(*m_activeIcon, TrayToolTip::title(), m_trayMenu.get());
        m_trayToolTip = TrayToolTip::title();
        connect(m_tray.get(), &TrayIcon::doubleClicked, this, &CMainFrame::restore);
    }
    connect(&m_tickTimer, &QTimer::timeout, this, &CMainFrame::tick);
    connect(&front, &ServiceFront::dutyChanged, this, &CMainFrame::armTick);
    if (front.attached()) {
        // No engine to drive: the tick only keeps the clock panes (and the
        // Time/TimeZone page) going, once a second on the second, and only
        // while the window is shown.
        m_tickTimer.setSingleShot(true);
        m_tickTimer.setTimerType(Qt::PreciseTimer);
    }
    armTick();

    // The size the largest page asks for, as far as the screen allows; the
    // user may make it larger or smaller, and the pages follow.
    adjustSize();
    m_naturalSize = size();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        fitInto(screen->availableGeometry());
    }
}

void CMainFrame::fitInto(const QRect& available) {
    // The window manager's title bar and borders come on top of the window;
    // they are not known before the window is shown, so leave room for them.
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this) + 4;
    const int caption = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    const QSize room(std::max(available.width() - 2 * frame, 1),
                     std::max(available.height() - caption - 2 * frame, 1));
    QSize fitted = m_naturalSize.boundedTo(room);
    // The pages shrink down to what their controls need; only a screen
    // smaller than that makes them scroll.
    const QSize least = m_scroller ? QSize() : minimumSizeHint();
    const bool tooSmall = least.width() > room.width() || least.height() > room.height();
    if (!tooSmall) {
        fitted = fitted.expandedTo(least);
    }
    // A scroll bar in one direction takes room from the other: give it that
    // room where the screen has it, so that only one bar is needed.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    if (tooSmall && fitted.height() < m_naturalSize.height()) {
        fitted.setWidth(std::min(m_naturalSize.width() + bar, room.width()));
    }
    if (tooSmall && fitted.width() < m_naturalSize.width()) {
        fitted.setHeight(std::min(m_naturalSize.height() + bar, room.height()));
    }
    if (tooSmall && !m_scroller) {
        // Too large for the screen (a large scale factor on a small screen):
        // the pages scroll inside a window that fits.
        m_scroller = new QScrollArea(this);
        m_scroller->setObjectName(QStringLiteral("viewScroller"));
        m_scroller->setFrameShape(QFrame::NoFrame);
        m_scroller->setFocusPolicy(Qt::NoFocus);
        m_scroller->setWidgetResizable(true);
        m_scroller->setWidget(takeCentralWidget());
        setCentralWidget(m_scroller);
        // Moved into a new parent, a widget is hidden until shown again.
        m_view->show();
        m_scroller->show();
    }
    resize(fitted);
    // move() places the outer frame: centre it, but never above or left of
    // the area's edge.
    QRect outer(QPoint(), fitted + QSize(2 * frame, caption + 2 * frame));
    outer.moveCenter(available.center());
    move(std::max(outer.left(), available.left()), std::max(outer.top(), available.top()));
}

CMainFrame::~CMainFrame() {
    stopTicks();
    finalise();
}

void CMainFrame::buildTrayMenu() {
    m_trayMenu = std::make_unique<QMenu>();
    m_trayMenu->setObjectName(QStringLiteral("trayMenu"));
    QAction* restoreAction = m_trayMenu->addAction(tr("&Restore"));
    restoreAction->setObjectName(QStringLiteral("actionRestore"));
    QAction* hideAction = m_trayMenu->addAction(tr("&Hide"));
    hideAction->setObjectName(QStringLiteral("actionHide"));
    // An update without opening the window first; while one runs, its
    // outcome is on the way and a second would only stop it.
    QAction* updateAction = m_trayMenu->addAction(tr("&Update PC Clock Now"));
    updateAction->setObjectName(QStringLiteral("actionUpdateNow"));
    connect(updateAction, &QAction::triggered, this, [this] {
        if (!m_services.front->updating()) {
            m_services.front->updateNow();
        }
    });
    connect(m_trayMenu.get(), &QMenu::aboutToShow, this,
            [this, updateAction] { updateAction->setEnabled(!m_services.front->updating()); });
    QAction* exitAction = m_trayMenu->addAction(tr("E&xit"));
    exitAction->setObjectName(QStringLiteral("actionExit"));
    m_trayMenu->setDefaultAction(restoreAction);
    connect(restoreAction, &QAction::triggered, this, &CMainFrame::restore);
    connect(hideAction, &QAction::triggered, this, &QWidget::hide);
    connect(exitAction, &QAction::triggered, this, &CMainFrame::exitRequested);
}

void CMainFrame::addShortcuts() {
    // Ctrl+Q ends the program as the tray's "E&xit" does; closing the window
    // only hides it.
    auto* quit = new QAction(this);
    quit->setObjectName(QStringLiteral("actionQuit"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, this, &CMainFrame::exitRequested);
    addAction(quit);
    // F1 opens the manual, as the Servers page's "Help" does.
    auto* help = new QAction(this);
    help->setObjectName(QStringLiteral("actionHelp"));
    help->setShortcut(QKeySequence(Qt::Key_F1));
    connect(help, &QAction::triggered, this, [this] {
        if (auto* servers = findChild<DialogServers*>()) {
            servers->showHelp();
        }
    });
    addAction(help);
}

void CMainFrame::tick() {
    if (m_ticksStopped) {
        return;
    }
    // A message that comes while nobody sees the window plays no sequence.
    m_statusBar->setSeen(watched());
    ServiceFront& front = *m_services.front;
    front.tick();
    m_statusBar->showClock(m_services.context.clock());
    // The tooltip names the day of a time that is not today's.
    refreshTrayToolTip();
    if (front.attached() && watched()) {
        scheduleClockTick();
    } else if (!watched()) {
        armTick();
    }
}

bool CMainFrame::watched() const {
    return isVisible() && !isMinimized();
}

void CMainFrame::armTick() {
    if (m_ticksStopped) {
        return;
    }
    m_statusBar->setSeen(watched());
    const ServiceFront& front = *m_services.front;
    if (watched()) {
        if (front.attached()) {
            if (!m_tickTimer.isActive()) {
                scheduleClockTick();
            }
        } else if (!m_tickTimer.isActive() || m_tickTimer.isSingleShot()) {
            // Shown, the engine's tick runs at its own pace.
            m_tickTimer.setSingleShot(false);
            m_tickTimer.start(static_cast<int>(UpdateTimer::PeriodMs));
        }
        return;
    }
    // Nobody sees the window: it sleeps until work falls due, and the front
    // wakes it sooner when something happens.
    std::optional<std::chrono::milliseconds> wait = front.timeUntilDuty();
    if (m_tray && m_activeIcon) {
        // The tray's tooltip names the day of a time not today's: it changes
        // at midnight (local time; +1 s, so as to wake on the new day).
        const QDateTime now = QDateTime::currentDateTime();
        const QDateTime midnight(now.date().addDays(1), QTime(0, 0));
        const std::chrono::milliseconds untilMidnight{now.msecsTo(midnight) + 1000};
        if (!wait || untilMidnight < *wait) {
            wait = untilMidnight;
        }
    }
    if (!wait) {
        m_tickTimer.stop();
        return;
    }
    // A timer takes at most an int of ms; a wait that long is looked at again.
    constexpr std::chrono::milliseconds Longest = std::chrono::hours{24};
    m_tickTimer.setSingleShot(true);
    m_tickTimer.start(
        static_cast<int>(std::clamp(*wait, std::chrono::milliseconds{0}, Longest).count()));
}

void CMainFrame::scheduleClockTick() {
    // Just after the next full second, so that the seconds shown step evenly.
    const auto intoSecond = static_cast<int>(QDateTime::currentMSecsSinceEpoch() % 1000);
    m_tickTimer.start(1000 - intoSecond + 2);
}

void CMainFrame::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (m_ticksStopped) {
        return;
    }
    if (m_services.front->attached()) {
        tick();
    } else {
        // The clock panes stood still while hidden.
        m_statusBar->showClock(m_services.context.clock());
        armTickSoon();
    }
}

void CMainFrame::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    if (m_services.front->attached()) {
        // Nobody sees the clock: the window sleeps until it is shown again.
        m_tickTimer.stop();
    }
    armTickSoon();
}

void CMainFrame::armTickSoon() {
    // Once the show or hide has gone through, so that watched() tells it.
    QMetaObject::invokeMethod(this, &CMainFrame::armTick, Qt::QueuedConnection);
}

void CMainFrame::noteLastUpdate() {
    const UpdateOutcome last = m_services.front->lastUpdate();
    if (last.sequence != m_seenUpdate) {
        m_seenUpdate = last.sequence;
        // Taken in also while switched off, so that switching on tells only
        // what changes from then on; an outcome from before the window came
        // up (the service's last update) only sets where the telling starts.
        const std::optional<Notification> notification = m_notifications.take(last);
        const bool news = !m_services.front->attached() || last.utcSeconds >= m_startedUtc;
        if (notification && news && m_notifier && m_services.notificationsEnabled && !m_finalised) {
            m_notifier->notify(notification->summary, notification->body);
        }
    }
    refreshTrayToolTip();
}

void CMainFrame::refreshTrayToolTip() {
    if (!m_tray || !m_activeIcon || m_finalised) {
        return;
    }
    const ServiceFront& front = *m_services.front;
    const QString text =
        TrayToolTip::text(front.lastUpdate(), front.nextUpdateUtc(), m_services.context.clock());
    if (text != m_trayToolTip) {
        m_trayToolTip = text;
        m_tray->setToolTip(text);
    }
}

void CMainFrame::SetTrayIconState(bool synchronized) {
    if (m_trayRelay) {
        m_trayRelay->post(synchronized);
    }
}

void CMainFrame::applyTrayIconState(bool synchronized) {
    if (!m_activeIcon || !m_tray || m_finalised) {
        return;
    }
    m_activeIcon = synchronized ? &m_normalIcon : &m_failureIcon;
    m_tray->modify(*m_activeIcon);
}

void CMainFrame::setNotifier(std::unique_ptr<DesktopNotifier> notifier) {
    m_notifier = std::move(notifier);
    if (m_notifier) {
        connect(m_notifier.get(), &DesktopNotifier::activated, this, &CMainFrame::restore);
    }
}

bool CMainFrame::trayAvailable() const {
    return m_tray && m_tray->isAvailable();
}

void CMainFrame::showAtStart(bool minimised) {
    if (!minimised) {
        show();
    } else if (!trayAvailable()) {
        // Nothing could bring a hidden window back: start on the task bar instead.
        showMinimized();
    }
    if (m_options.showSplash) {
        auto* splash = new CSplashWindow();
        if (splash->hasPicture()) {
            connect(splash, &CSplashWindow::hidden, this, [this] { repaint(); });
            splash->show();
            splash->raise();
        } else {
            delete splash;
        }
    }
}

void CMainFrame::restore() {
    setWindowState(windowState() & ~Qt::WindowMinimized);
    showNormal();
    raise();
    activateWindow();
    m_view->setFocus(Qt::OtherFocusReason);
}

void CMainFrame::stopTicks() {
    if (m_ticksStopped) {
        return;
    }
    m_ticksStopped = true;
    m_tickTimer.stop();
    m_trayRelay->detach();
    m_services.context.setTrayIconHandler(nullptr);
}

void CMainFrame::finalise() {
    if (m_finalised) {
        return;
    }
    m_finalised = true;
    m_view->finalisePages();
    if (m_tray && m_activeIcon) {
        m_tray->remove();
    }
    m_activeIcon = nullptr;
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    if (m_finalised) {
        event->accept();
        return;
    }
    event->ignore();
    if (trayAvailable()) {
        hide();
    } else {
        // Without a tray, a hidden window could never be reached again.
        emit exitRequested();
    }
}

void CMainFrame::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && m_services.front->attached() &&
        !m_ticksStopped) {
        // Minimised on the task bar, nobody sees the clock either.
        if (isMinimized()) {
            m_tickTimer.stop();
        } else if (isVisible() && !m_tickTimer.isActive()) {
            tick();
        }
    }
    if (event->type() == QEvent::WindowStateChange) {
        armTickSoon();
    }
    if (event->type() == QEvent::WindowStateChange && isMinimized() && trayAvailable()) {
        // Hide once the minimise has gone through; the tray icon brings it back.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (isMinimized()) {
                    hide();
                }
            },
            Qt::QueuedConnection);
    }
}

bool CMainFrame::event(QEvent* event) {
    // Menu prompts would overwrite the progress message in pane 0.
    if (event->type() == QEvent::StatusTip) {
        return true;
    }
    return QMainWindow::event(event);
}

} // namespace quorvex::ui
