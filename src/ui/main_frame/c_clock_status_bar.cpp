#include "main_frame/c_clock_status_bar.h"

#include "app/locale_formats.h"
#include "engine/update_timer.h"
#include "platform/system_clock.h"

#include <QApplication>
#include <QDate>
#include <QLabel>
#include <QLocale>
#include <QResizeEvent>
#include <QTime>

namespace quorvex::ui {

namespace {

// The panes' texts are cut to this many characters.
constexpr int MaxClockText = 29;

} // namespace

CClockStatusBar::CClockStatusBar(QWidget* parent) : QStatusBar(parent) {
    setObjectName(QStringLiteral("clockStatusBar"));
    setSizeGripEnabled(false);
    // Until the first tick: texts that size the panes for their widest contents.
    const QString templates[PaneCount] = {QString(), QStringLiteral("88:88:88 PM"),
                                          QStringLiteral("XXX, XXX 88 1888"),
                                          QStringLiteral("XXX")};
    for (int i = 0; i < PaneCount; ++i) {
        auto* label = new QLabel(templates[i], this);
        label->setObjectName(QStringLiteral("statusPane%1").arg(i));
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        m_panes[static_cast<std::size_t>(i)] = label;
    }
    QLabel* status = pane(0);
    // A long message is cut, never widens the fixed-size window.
    status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    status->setMinimumWidth(1);
    status->setFrameStyle(QFrame::NoFrame);
    addWidget(status, 1);
    for (int i = 1; i < PaneCount; ++i) {
        pane(i)->setAlignment(Qt::AlignCenter);
        addPermanentWidget(pane(i), 0);
    }

    m_attentionTimer.setSingleShot(true);
    m_attentionTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_attentionTimer, &QTimer::timeout, this, &CClockStatusBar::attentionStep);
}

QString CClockStatusBar::paneText(int index) const {
    return pane(index)->text();
}

void CClockStatusBar::showStatus(const QString& text, bool attention) {
    pane(0)->setText(text);
    // The window's width is fixed, so a long message may not fit its pane:
    // hovering shows it whole.
    pane(0)->setToolTip(text);
    if (text.isEmpty()) {
        m_attentionTimer.stop();
        m_step = -1;
        setClockPanesEnabled(true);
        setStatusPaneStyle(true, Border::None);
        return;
    }
    if (attention && !m_seen) {
        // Nobody would see it (the window sleeps in the tray): the message
        // counts as shown, with the panes as the sequence leaves them.
        m_attentionTimer.stop();
        m_step = -1;
        setStatusPaneStyle(true, Border::PopOut);
        setClockPanesEnabled(true);
        layoutPanes();
        emit attentionShown();
    } else if (attention) {
        startAttention();
    }
}

void CClockStatusBar::startAttention() {
    // A message that arrives while the sequence plays starts it again.
    m_attentionTimer.stop();
    // Flashes the task bar entry of a window in the background, for as long as the sequence plays.
    QApplication::alert(window(),
                        AttentionDelaysMs[0] + AttentionDelaysMs[1] + AttentionDelaysMs[2]);
    setStatusPaneStyle(true, Border::PopOut);
    setClockPanesEnabled(false);
    m_step = 0;
    m_attentionTimer.start(AttentionDelaysMs[0]);
}

void CClockStatusBar::attentionStep() {
    switch (m_step) {
    case 0:
        setStatusPaneStyle(true, Border::PopOut);
        m_step = 1;
        m_attentionTimer.start(AttentionDelaysMs[1]);
        break;
    case 1:
        setStatusPaneStyle(false, Border::PopOut);
        m_step = 2;
        m_attentionTimer.start(AttentionDelaysMs[2]);
        break;
    case 2:
        setStatusPaneStyle(true, Border::PopOut);
        setClockPanesEnabled(true);
        m_step = -1;
        layoutPanes();
        emit attentionShown();
        break;
    default:
        break;
    }
}

void CClockStatusBar::setStatusPaneStyle(bool stretch, Border border) {
    QLabel* status = pane(0);
    switch (border) {
    case Border::None:
        status->setFrameStyle(QFrame::NoFrame);
        break;
    case Border::PopOut:
        status->setFrameStyle(QFrame::Panel | QFrame::Raised);
        break;
    case Border::Normal:
        status->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        break;
    }
    // Without stretch the pane shrinks to its text.
    status->setMaximumWidth(stretch ? QWIDGETSIZE_MAX
                                    : status->fontMetrics().horizontalAdvance(status->text()) +
                                          2 * status->frameWidth() + 4);
}

void CClockStatusBar::setClockPanesEnabled(bool enabled) {
    for (int i = 1; i < PaneCount; ++i) {
        pane(i)->setEnabled(enabled);
    }
}

void CClockStatusBar::setClockText(int index, const QString& text) {
    QLabel* label = pane(index);
    const QString cut = text.left(MaxClockText);
    if (label->text() == cut) {
        return;
    }
    label->setText(cut);
    // A text that no longer fits its pane (another locale's longer month
    // name, say) gets room at once rather than being clipped.
    if (label->fontMetrics().horizontalAdvance(cut) + 2 * label->frameWidth() > label->width()) {
        layoutPanes();
    }
}

void CClockStatusBar::showClock(const SystemClock& clock) {
    const CalendarTime local = clock.toLocal(clock.nowUtc());
    const QTime time(local.hour, local.minute, local.second);
    const QDate date(local.year, local.month, local.day);
    const QLocale locale;
    setClockText(1, LocaleFormats::timeWithSeconds(locale, time));
    setClockText(2, LocaleFormats::date(locale, date));
    setClockText(3, QString::fromStdString(zoneAbbreviation(clock.zoneInfo())));
}

void CClockStatusBar::layoutPanes() {
    const QFontMetrics metrics = fontMetrics();
    const int alphabet = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    int widths[PaneCount] = {};
    for (int i = 1; i < PaneCount; ++i) {
        widths[i] = metrics.horizontalAdvance(paneText(i));
    }
    const int right = contentsRect().right();
    const PaneEdges edges =
        layoutStatusPanes(right, true, alphabet, widths[1], widths[2], widths[3]);
    pane(1)->setFixedWidth(std::max(0, edges.edges[1] - edges.edges[0]));
    pane(2)->setFixedWidth(std::max(0, edges.edges[2] - edges.edges[1]));
    pane(3)->setFixedWidth(std::max(0, right - edges.edges[2]));
}

void CClockStatusBar::resizeEvent(QResizeEvent* event) {
    QStatusBar::resizeEvent(event);
    if (event->size().width() != event->oldSize().width()) {
        layoutPanes();
    }
}

} // namespace quorvex::ui
