#include "engine/update_timer.h"

#include "engine/cycle_control.h"
#include "engine/engine_context.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <mutex>

namespace quorvex {

namespace {

// Texts compare over at most this many characters (the size of the message buffer).
constexpr std::size_t CompareLength = 80;

bool sameTextIgnoringCase(const std::string& a, const std::string& b) {
    const std::size_t lengthA = std::min(a.size(), CompareLength);
    const std::size_t lengthB = std::min(b.size(), CompareLength);
    if (lengthA != lengthB) {
        return false;
    }
    for (std::size_t i = 0; i < lengthA; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

} // namespace

UpdateTimer::UpdateTimer(EngineContext& context, CycleControl* cycles)
    : m_context(context), m_cycles(cycles) {}

void UpdateTimer::subscribeTicks(const std::shared_ptr<TickSubscriber>& subscriber) {
    if (!subscriber) {
        return;
    }
    const bool present =
        std::any_of(m_subscribers.begin(), m_subscribers.end(),
                    [&](const std::weak_ptr<TickSubscriber>& s) { return s.lock() == subscriber; });
    if (!present) {
        m_subscribers.push_back(subscriber);
    }
}

void UpdateTimer::unsubscribeTicks(const TickSubscriber* subscriber) {
    std::erase_if(m_subscribers, [&](const std::weak_ptr<TickSubscriber>& s) {
        const auto alive = s.lock();
        return !alive || alive.get() == subscriber;
    });
}

TickOutcome UpdateTimer::start() {
    TickOutcome outcome = onTick(TickSubscriber::EveryTick);
    m_statusMessageTime = m_context.clock().tickCount();
    return outcome;
}

TickOutcome UpdateTimer::onTick(int identifier) {

    if (m_cycles != nullptr && m_context.updateRequested.load()) {
        m_cycles->startSyncCycle();
        m_context.updateRequested.store(false);
    }

    // Read and clear in one step, so that a cycle ending during this tick is
    // told at the next one instead of being lost.
    const bool cycleFinished = m_context.cycleFinished.exchange(false);
    // A copy: a subscriber may (un)subscribe from inside its notification.
    const std::vector<std::weak_ptr<TickSubscriber>> subscribers = m_subscribers;
    bool dropped = false;
    for (const auto& handle : subscribers) {
        const std::shared_ptr<TickSubscriber> subscriber = handle.lock();
        if (!subscriber) {
            dropped = true;
            continue;
        }
        if (cycleFinished) {
            subscriber->postTimer(TickSubscriber::CycleEnded);
        }
        subscriber->postTimer(identifier);
    }
    if (dropped) {
        std::erase_if(m_subscribers,
                      [](const std::weak_ptr<TickSubscriber>& s) { return s.expired(); });
    }

    // Tick count now, ms. The signed difference keeps the expiry right across
    // the wrap of the tick.
    const std::uint32_t now = m_context.clock().tickCount();
    if (static_cast<std::int32_t>(now - m_statusMessageTime) >
        static_cast<std::int32_t>(StatusExpiryMs)) {
        m_context.statusText.setText(std::string());
        m_statusMessageTime = now;
    }

    TickOutcome outcome;
    const std::string text = m_context.statusText.text();
    if (!sameTextIgnoringCase(text, m_shownStatus)) {
        m_shownStatus = text;
        outcome.statusChanged = true;
        outcome.runAttention = !text.empty();
    }
    outcome.statusText = m_shownStatus;
    return outcome;
}

bool UpdateTimer::statusPending() const {
    return !sameTextIgnoringCase(m_context.statusText.text(), m_shownStatus);
}

void UpdateTimer::attentionShown() {
    m_statusMessageTime = m_context.clock().tickCount();
}

bool isDaylightTime(const ZoneInfo& zone) {
    if (!zone.hasDaylightRule) {
        return false;
    }
    switch (zone.phase) {
    case ZonePhase::Daylight:
        return true;
    case ZonePhase::Standard:
        return false;
    case ZonePhase::Unknown:
        break;
    }
    std::fputs("Time zone unknown\n", stderr);
    return false;
}

std::string zoneAbbreviation(const ZoneInfo& zone) {
    const std::string& name = isDaylightTime(zone) ? zone.daylightName : zone.standardName;
    // Short names and the abbreviations this platform gives ("AEDT", "CEST",
    // "-03") are whole already; only long names are cut to their initials.
    if (name.size() < 4 || name.find(' ') == std::string::npos) {
        return name;
    }
    std::string abbreviation(1, name.front());
    for (std::size_t i = 1; i < name.size(); ++i) {
        if (name[i - 1] == ' ') {
            abbreviation += name[i];
        }
    }
    return abbreviation;
}

PaneEdges layoutStatusPanes(int rightEdge, bool hasPanes, int alphabetWidth, int s1, int s2,
                            int s3) {
    if (!hasPanes) {
        return PaneEdges{{rightEdge - 100, rightEdge - 75, rightEdge - 50, -1}};
    }
    // The rounded average width of one character of the 52-letter alphabet, pixels.
    const int c = (alphabetWidth / 26 + 1) / 2;
    return PaneEdges{{rightEdge - 6 * c - s1 - s2 - s3, rightEdge - 4 * c - s2 - s3,
                      rightEdge - 2 * c - s3, -1}};
}

} // namespace quorvex
