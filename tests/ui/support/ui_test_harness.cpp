/*
 * Wires the harness's fakes into an engine context, an update timer, app services and a local
 * front, whose time service reports each update start to a counter the harness owns.
 */
#include "ui/support/ui_test_harness.h"

#include "config/records.h"
#include "support/fake_network.h"

namespace quorvex::ui::testing {

// Members are built in declaration order, so folder exists before its paths are taken and question
// before the context.
UiTestHarness::UiTestHarness()
    : network(std::make_unique<quorvex::testing::FakeNetwork>(&loop)),
      settings(std::make_unique<SettingsStore>(folder.filePath("quorvex.ini").toStdString())),
      eventLog(std::make_unique<EventLog>(clock, folder.filePath("quorvex.log").toStdString())),
      driftHistory(
          std::make_unique<DriftHistory>(folder.filePath("quorvex-drift.ini").toStdString())),
      context(std::make_unique<EngineContext>(
          EngineServices{loop, clock, *network, question, *eventLog})),
      timer(std::make_unique<UpdateTimer>(*context)),
      services(std::make_unique<AppServices>(
          AppServices{*context, *settings, *eventLog, *timer, prompter, false, {}, {}})) {
    context->ntpEraStart = quorvex::testing::FakeEraStart;
    services->loadRecords = [this] {
        loadRecords(settings->read(), context->serverList, context->driftStatistics);
    };
    services->setTrayIconState = [this](bool synchronized) {
        context->setTrayIconState(synchronized);
    };
    services->driftHistory = driftHistory.get();
    // Saving only counts, so tests see saves without the settings file being written.
    services->saveRecords = [this] { ++recordSaves; };
    front = std::make_unique<LocalFront>(*services);
    front->service().addObserver(m_updates);
    services->front = front.get();
}

// m_updates is declared last and so is destroyed first; hence the service is stopped, the observer
// removed and front cleared here, before any member goes.
UiTestHarness::~UiTestHarness() {
    front->service().stop();
    front->service().removeObserver(m_updates);
    services->front = nullptr;
    front.reset();
}

QString UiTestHarness::settingsPath() const {
    return folder.filePath("quorvex.ini");
}

QString UiTestHarness::logPath() const {
    return folder.filePath("quorvex.log");
}

} // namespace quorvex::ui::testing
