#pragma once
// The main window's status bar: pane 0 the progress message, pane 1 the local
// time, pane 2 the local date, pane 3 the zone abbreviation. A new message is
// announced by the attention sequence (the panes blink for about 755 ms),
// played on a timer so the window stays responsive while it runs.

#include <QStatusBar>
#include <QTimer>
#include <array>

class QLabel;

namespace quorvex {
class SystemClock;
}

namespace quorvex::ui {

class CClockStatusBar : public QStatusBar {
    Q_OBJECT

public:
    static constexpr int PaneCount = 4;
    // Delays between the steps of the attention sequence, ms.
    static constexpr int AttentionDelaysMs[3] = {200, 222, 333};

    explicit CClockStatusBar(QWidget* parent = nullptr);

    QLabel* pane(int index) const { return m_panes[static_cast<std::size_t>(index)]; }
    QString paneText(int index) const;

    // Pane 0. A non-empty text with attention plays the sequence (restarting
    // it if it is already playing); an empty text leaves a borderless pane.
    // Whether anyone can see the bar; unseen (the window sleeps in the
    // tray), a new message skips the attention sequence and its timers.
    void setSeen(bool seen) { m_seen = seen; }
    void showStatus(const QString& text, bool attention);
    // Panes 1 to 3 from the clock's local time, date and zone.
    void showClock(const SystemClock& clock);
    // Pane widths from their texts; run after every size change.
    void layoutPanes();

    bool attentionPlaying() const { return m_step >= 0; }

signals:
    // The sequence has played to its end.
    void attentionShown();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    enum class Border { None, PopOut, Normal };
    void setStatusPaneStyle(bool stretch, Border border);
    void setClockPanesEnabled(bool enabled);
    void startAttention();
    void attentionStep();
    void setClockText(int index, const QString& text);

    std::array<QLabel*, PaneCount> m_panes{};
    bool m_seen = true;
    QTimer m_attentionTimer;
    int m_step = -1; // next step of the sequence; -1 when it is not playing
};

} // namespace quorvex::ui
