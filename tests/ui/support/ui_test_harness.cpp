#include "ui/support/ui_test_harness.h"

#include "config/records.h"
#include "support/fake_network.h"

namespace quorvex::ui::testing {

UiTestHarness::UiTestHarness()
    : network(std::make_unique<quorvex::testing::FakeNetwork>(&loop)),
      settings(std::make_unique<SettingsStore>(folder.filePath("quorvex.ini").toStdString())),
      eventLog(std::make_unique<EventLog>(clock, folder.filePath("quorvex.log").toStdString())),
      context(std::make_unique<EngineContext>(
          EngineServices{loop, clock, *network, question, *eventLog})),
      cycles(std::make_unique<CycleControl>(*context)),
      timer(std::make_unique<UpdateTimer>(*context, *cycles)),
      services(std::make_unique<AppServices>(
          AppServices{*context, *settings, *eventLog, *cycles, *timer, prompter, false, {}, {}})) {
    context->ntpEraStart = quorvex::testing::FakeEraStart;
    services->loadRecords = [this] {
        loadRecords(settings->read(), context->serverList, context->driftStatistics);
    };
    services->setTrayIconState = [this](bool synchronized) {
        context->setTrayIconState(synchronized);
    };
    front = std::make_unique<LocalFront>(*services);
    services->front = front.get();
}

UiTestHarness::~UiTestHarness() {
    cycles->stopSyncCycle();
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
