#pragma once
// Who keeps the clock when the window runs its own engine beside another time
// service (systemd-timesyncd, chronyd, another daemon). Two programs that
// correct one clock undo each other's corrections, so the window asks once,
// in plain words: keep that service, and the window only shows how it fares;
// or let Quorvex keep the time, and the system is asked (through timedated,
// with polkit's consent) to start Quorvex's service in its place. The answer
// is remembered in the window's settings file; "Update PC Clock Now" while
// the other service keeps the time offers the choice again.
//
// While the look at the system and the question are under way, the window's
// updates wait, so that the first one does not meet a refusal.

#include "platform/other_time_service.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>

namespace quorvex {
class BackgroundTask;
}

namespace quorvex::ui {

struct AppServices;
class LocalFront;

class ClockKeeperChoice : public QObject {
    Q_OBJECT

public:
    // Where the choice is kept: [Desktop] ClockKeeper=other|quorvex.
    static constexpr const char* Section = "Desktop";
    static constexpr const char* Key = "ClockKeeper";
    static constexpr const char* KeepOther = "other";
    static constexpr const char* KeepQuorvex = "quorvex";
    // How often the other service's state is read again while it keeps the time.
    static constexpr int RefreshMs = 60'000;

    ClockKeeperChoice(AppServices& services, LocalFront& front,
                      std::unique_ptr<OtherTimeService> system);
    ~ClockKeeperChoice() override;

    // The window its questions and messages belong to.
    void setDialogParent(QWidget* parent) { m_parent = parent; }
    // Holds the window's updates and looks at who keeps the time.
    void start();

    // What was seen last; kind None before the first look ends.
    const OtherTimeServiceState& other() const { return m_other; }

private:
    void look(bool refresh);
    void looked(const TimeKeeping& keeping, bool refresh);
    void ask();
    void keepOther(bool remember);
    void handOver();
    void handedOver(const ServiceSelectionResult& result);
    static QString title();
    // What happened when the time was to be handed over, whole, with the way on.
    static QString selectionText(const ServiceSelectionResult& result,
                                 const std::string& otherName);
    static std::string quorvexKeepsTime();
    void releaseTask();
    void showOtherState();
    void remember(const char* value);
    std::string remembered() const;

    AppServices& m_services;
    LocalFront& m_front;
    std::unique_ptr<OtherTimeService> m_system;
    QPointer<QWidget> m_parent;
    OtherTimeServiceState m_other;
    bool m_quorvexServiceRuns = false;
    bool m_asking = false;
    QTimer m_refresh;
    // Declared last: withdrawn (and joined) before what it uses goes.
    std::unique_ptr<BackgroundTask> m_task;
};

} // namespace quorvex::ui
