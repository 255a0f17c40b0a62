#pragma once
// What the pages and windows need of the application: the front through
// which they show and edit the time keeping, the message boxes, the
// settings file (for the window's own switches) and, underneath the front
// that runs the engine in this process, the engine's shared state, the event
// log and the window's tick. The application object owns
// all of it; tests build their own.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quorvex {
class EngineContext;
class SettingsStore;
class EventLog;
class UpdateTimer;
class DriftHistory;
class RecordsStore;
} // namespace quorvex

namespace quorvex::ui {

class MessagePrompter;
class ServiceFront;
class DialogUpdate;
class DialogStatus;
class AutostartEntry;

struct AppServices {
    EngineContext& context;
    SettingsStore& settings;
    EventLog& eventLog;
    UpdateTimer& timer;
    MessagePrompter& prompter;
    bool dryRun = false;

    // Reloads the server list and the drift statistics from the settings file.
    std::function<void()> loadRecords;
    // Shows or hides the tray's failure icon (false) or normal icon (true).
    std::function<void(bool)> setTrayIconState;
    // Takes up server list edits that another running copy saved meanwhile.
    std::function<void()> refreshRecords = {};
    // Saves the server list and the drift statistics (after each update),
    // telling a failure itself.
    std::function<void()> saveRecords = {};
    // Where the server list and the statistics are kept, merged with what
    // other copies saved; none: "Clear All Statistics" clears only here.
    RecordsStore* records = nullptr;

    // Set by those pages when they initialise; other pages reach them here.
    DialogUpdate* updatePage = nullptr;
    DialogStatus* statusPage = nullptr;

    // Desktop notifications about updates; the Update page loads and stores
    // the switch.
    bool notificationsEnabled = true;
    // The entry that starts the program at login; none: the page offers no switch.
    const AutostartEntry* autostart = nullptr;

    // The recent corrections for the Statistics page's chart; none: no chart data.
    DriftHistory* driftHistory = nullptr;

    // What the pages and the main window read and edit; set before the
    // window is built.
    ServiceFront* front = nullptr;
};

} // namespace quorvex::ui
