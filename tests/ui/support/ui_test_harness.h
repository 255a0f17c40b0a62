#pragma once
// Everything a page or window needs, built on fakes: Qt's event loop, a fake
// clock, a fake network, a temporary settings file and log file, the event log, the
// window's tick, a recording prompter and the front with its time service.

#include "app/app_services.h"
#include "app/local_front.h"
#include "app/qt_event_loop.h"
#include "config/drift_history.h"
#include "config/settings_store.h"
#include "engine/engine_context.h"
#include "engine/time_service_observer.h"
#include "engine/update_timer.h"
#include "eventlog/event_log.h"
#include "platform/question.h"
#include "support/fake_clock.h"
#include "ui/support/recording_prompter.h"

#include <QTemporaryDir>
#include <memory>

namespace quorvex::testing {
class FakeNetwork;
}

namespace quorvex::ui::testing {

class UiTestHarness {
public:
    UiTestHarness();
    ~UiTestHarness();

    // Qt's own loop: the widgets and the engine share it, as in the program.
    QtEventLoop loop;
    quorvex::testing::FakeClock clock;
    std::unique_ptr<quorvex::testing::FakeNetwork> network;
    FixedAnswer question{loop, Answer::No};
    QTemporaryDir folder;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<EventLog> eventLog;
    // Beside the log, as the program keeps it; empty at first.
    std::unique_ptr<DriftHistory> driftHistory;
    std::unique_ptr<EngineContext> context;
    std::unique_ptr<UpdateTimer> timer;
    RecordingPrompter prompter;
    std::unique_ptr<AppServices> services;
    std::unique_ptr<LocalFront> front;

    // How often the time service saved the records (after each update).
    int recordSaves = 0;
    // Updates the time service started since the harness was built.
    int updatesStarted() const { return m_updates.started; }

    QString settingsPath() const;
    QString logPath() const;

private:
    struct UpdateCounter : TimeServiceObserver {
        int started = 0;
        void updateStarted() override { ++started; }
    };
    UpdateCounter m_updates;
};

// A control's text as it reads on screen: without the "&" that marks its
// keyboard letter ("&&" is a shown "&").
inline QString withoutMnemonic(QString text) {
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

} // namespace quorvex::ui::testing
