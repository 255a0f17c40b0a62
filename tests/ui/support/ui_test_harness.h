#pragma once
// Everything a page or window needs, built on fakes: Qt's event loop, a fake
// clock, a fake network, a temporary settings file and log file, the event log, the cycle
// control, the update timer, a recording prompter and the front over that engine.

#include "app/app_services.h"
#include "app/local_front.h"
#include "app/qt_event_loop.h"
#include "config/settings_store.h"
#include "engine/cycle_control.h"
#include "engine/engine_context.h"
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
    std::unique_ptr<EngineContext> context;
    std::unique_ptr<CycleControl> cycles;
    std::unique_ptr<UpdateTimer> timer;
    RecordingPrompter prompter;
    std::unique_ptr<AppServices> services;
    std::unique_ptr<LocalFront> front;

    QString settingsPath() const;
    QString logPath() const;
};

} // namespace quorvex::ui::testing
