#pragma once
// The 700 ms tick without the widgets: notifies the subscribers, expires the status message after
// 100 hours and decides when the status bar shows a new message with the attention sequence. The
// status bar itself (time, date, pane layout, the sequence) belongs to the UI.

#include "engine/tick_subscriber.h"
#include "platform/system_clock.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quorvex {

class EngineContext;
class CycleControl;

struct TickOutcome {
    bool statusChanged = false; // pane 0 must show statusText
    std::string statusText;     // the text for pane 0
    bool runAttention = false;  // play the attention sequence (text not empty)
};

class UpdateTimer {
public:
    static constexpr std::uint32_t PeriodMs = 700;
    static constexpr std::uint32_t StatusExpiryMs = 360'000'000; // 100 hours

    // cycles: where a tick starts the cycle that was asked for; none where
    // the time service starts its own and the tick only shows.
    explicit UpdateTimer(EngineContext& context, CycleControl* cycles = nullptr);

    // Held weakly: a subscriber whose owner is gone is dropped at the next tick.
    void subscribeTicks(const std::shared_ptr<TickSubscriber>& subscriber);
    void unsubscribeTicks(const TickSubscriber* subscriber);

    // The timer start: first tick at once, and the status message time.
    TickOutcome start();
    // One tick.
    TickOutcome onTick(int identifier);
    // After the attention sequence has played: the message time is now.
    void attentionShown();

    // The text pane 0 shows now.
    const std::string& shownStatus() const { return m_shownStatus; }
    // The status message differs from the shown text as the next tick
    // compares them: that tick has something to show.
    bool statusPending() const;

private:
    EngineContext& m_context;
    CycleControl* m_cycles;
    std::vector<std::weak_ptr<TickSubscriber>> m_subscribers;
    std::string m_shownStatus;
    std::uint32_t m_statusMessageTime = 0;
};

// Whether daylight-saving time is in effect now: false for a zone without both
// transition dates, whatever the platform reports.
bool isDaylightTime(const ZoneInfo& zone);
// The zone's name shortened for the status bar ("Central European Summer Time" -> "CEST").
std::string zoneAbbreviation(const ZoneInfo& zone);

// Pane edges of the status bar from the texts' widths (pixels).
struct PaneEdges {
    int edges[4];
};
PaneEdges layoutStatusPanes(int rightEdge, bool hasPanes, int alphabetWidth, int s1, int s2,
                            int s3);

} // namespace quorvex
