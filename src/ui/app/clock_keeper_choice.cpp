#include "app/clock_keeper_choice.h"

#include "app/app_services.h"
#include "app/local_front.h"
#include "app/message_prompter.h"
#include "app/other_service_status.h"
#include "config/ini_document.h"
#include "config/settings_store.h"
#include "engine/engine_context.h"
#include "platform/background_task.h"
#include "platform/system_clock.h"

#include <chrono>

namespace quorvex::ui {

namespace {

// The window's own words go through tr(); those of the platform layer
// (the other service's state, the hand-over's outcome) come as they are.

QString words(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

ClockKeeperChoice::ClockKeeperChoice(AppServices& services, LocalFront& front,
                                     std::unique_ptr<OtherTimeService> system)
    : m_services(services), m_front(front), m_system(std::move(system)) {
    m_refresh.setInterval(RefreshMs);
    connect(&m_refresh, &QTimer::timeout, this, [this] { look(true); });
    connect(&m_front, &LocalFront::updateAskedOfOtherKeeper, this, [this] {
        if (m_quorvexServiceRuns) {
            m_front.showStatus(quorvexKeepsTime());
            return;
        }
        ask();
    });
}

ClockKeeperChoice::~ClockKeeperChoice() = default;

void ClockKeeperChoice::start() {
    m_front.setClockKeeper(LocalFront::ClockKeeper::Deciding);
    look(false);
}

void ClockKeeperChoice::look(bool refresh) {
    if (m_task || m_asking) {
        return;
    }
    OtherTimeService* system = m_system.get();
    // The system's answers may take a moment: asked beside the window's loop.
    m_task = std::make_unique<BackgroundTask>(
        m_services.context.loop(),
        [this, system, refresh](std::stop_token stop) {
            TimeKeeping keeping = system->look(stop);
            return BackgroundTask::Completion([this, keeping = std::move(keeping), refresh] {
                releaseTask();
                looked(keeping, refresh);
            });
        },
        [this, refresh](const std::string& what) {
            releaseTask();
            m_services.context.postEvent("Could not tell who else keeps the clock: %s",
                                         what.c_str());
            // At start the window keeps the time as it always has; a keeper
            // already settled stays so until a look tells otherwise.
            if (!refresh) {
                m_front.setClockKeeper(LocalFront::ClockKeeper::Quorvex);
            }
        });
}

void ClockKeeperChoice::looked(const TimeKeeping& keeping, bool refresh) {
    const bool wasKept = m_other.keepsTime() || m_quorvexServiceRuns;
    m_other = keeping.other;
    m_quorvexServiceRuns = keeping.quorvexRunning && !m_other.keepsTime();
    if (m_quorvexServiceRuns) {
        // Quorvex's own service keeps the time: this window must not work against it.
        m_front.setClockKeeper(LocalFront::ClockKeeper::Other);
        m_front.showStatus(quorvexKeepsTime());
        if (!refresh) {
            m_refresh.start();
        }
        return;
    }
    if (!m_other.keepsTime()) {
        // Nothing else keeps the clock (any more): the window keeps it.
        m_refresh.stop();
        m_front.setClockKeeper(LocalFront::ClockKeeper::Quorvex);
        if (refresh && wasKept) {
            m_front.showStatus(
                tr("No other time service keeps the clock now: Quorvex keeps it.").toStdString());
        }
        return;
    }
    if (refresh) {
        showOtherState();
        return;
    }
    // A service kept by the user's word stays so. One chosen to give way to
    // Quorvex's and keeping the time still did not: the user is asked again.
    if (remembered() == KeepOther) {
        keepOther(false);
        return;
    }
    ask();
}

void ClockKeeperChoice::ask() {
    if (m_asking) {
        return;
    }
    m_asking = true;
    m_refresh.stop();
    m_front.setClockKeeper(LocalFront::ClockKeeper::Deciding);
    const QString name = words(m_other.name);
    // The sentence starts with the name: "The system's time service keeps
    // ...", but "systemd-timesyncd keeps ..." as the program writes itself.
    QString subject = name;
    if (subject.startsWith(QLatin1String("the "))) {
        subject[0] = subject[0].toUpper();
    }
    const QString text =
        tr("%2 keeps this computer's clock already. Two programs that set one clock "
           "work against each other, so one of them should keep it.\n\n"
           "Keep %1: Quorvex makes no corrections of its own and shows how %1 "
           "keeps the time.\n\n"
           "Let Quorvex keep the time: the system starts Quorvex's service "
           "(quorvex-sync.service) in place of %1; an administrator's consent "
           "may be asked for.\n\n"
           "The choice is remembered; \"Update PC Clock Now\" offers it again.")
            .arg(name, subject);
    // Asked from the loop, not from inside the look's completion.
    QTimer::singleShot(0, this, [this, name, text] {
        const int answer = m_services.prompter.choose(
            m_parent, title(), text, {tr("Keep %1").arg(name), tr("Let Quorvex Keep the Time")});
        m_asking = false;
        if (answer == 1) {
            handOver();
        } else {
            // Closed without an answer: nothing is remembered, and the window
            // still does not work against the service that keeps the time.
            keepOther(answer == 0);
        }
    });
}

void ClockKeeperChoice::keepOther(bool remember) {
    if (remember) {
        this->remember(KeepOther);
    }
    m_front.setClockKeeper(LocalFront::ClockKeeper::Other);
    const auto now = std::chrono::floor<std::chrono::seconds>(
        m_services.context.clock().nowUtc().time_since_epoch());
    m_services.context.postEvent(
        "%s Quorvex makes no corrections of its own while it does.",
        otherTimeServiceDetails(m_other, static_cast<std::int64_t>(now.count())).c_str());
    showOtherState();
    m_refresh.start();
}

void ClockKeeperChoice::handOver() {
    m_front.showStatus(
        tr("Asking the system to let Quorvex's service keep the time.").toStdString());
    OtherTimeService* system = m_system.get();
    m_task = std::make_unique<BackgroundTask>(
        m_services.context.loop(), [this, system](std::stop_token stop) {
            // The user asked for it, so the system may ask for a password.
            ServiceSelectionResult result = system->letQuorvexKeepTime({true, stop});
            return BackgroundTask::Completion([this, result = std::move(result)] {
                releaseTask();
                handedOver(result);
            });
        });
}

QString ClockKeeperChoice::selectionText(const ServiceSelectionResult& result,
                                         const std::string& otherName) {
    const QString other = otherName.empty() ? tr("the other time service") : words(otherName);
    // Every way it fails leaves the other service keeping the time: said, with the way on.
    const QString keeps = QLatin1Char(' ') + tr("Until then %1 keeps the time.").arg(other);
    switch (result.outcome) {
    case ServiceSelection::Selected:
        return tr("The system chose Quorvex's service (quorvex-sync.service) to keep the time "
                  "and stopped %1.")
            .arg(other);
    case ServiceSelection::NotInstalled:
        return tr("Quorvex's service (quorvex-sync.service) is not installed, so the system "
                  "cannot hand the time over to it. Install the package quorvex-sync.") +
               keeps;
    case ServiceSelection::OtherUnitFirst: {
        const QString unit =
            result.detail.empty() ? tr("the other NTP unit") : words(result.detail);
        return tr("The system chose %1 again: it comes before Quorvex's service in the system's "
                  "list of NTP units (ntp-units.d). An administrator can switch: sudo systemctl "
                  "disable --now %1; sudo systemctl enable --now quorvex-sync.service.")
                   .arg(unit) +
               keeps;
    }
    case ServiceSelection::NoTimedated:
        return tr("systemd-timedated is not there to hand the time over to Quorvex's service. An "
                  "administrator can switch by hand: sudo systemctl enable --now "
                  "quorvex-sync.service.") +
               keeps;
    case ServiceSelection::NotAuthorised:
        return tr("The system's policy (polkit) did not allow you to change the time service: "
                  "that needs an administrator. Ask one to run: sudo timedatectl set-ntp true.") +
               keeps;
    case ServiceSelection::NoPasswordAgent:
        return tr("Changing the time service needs an administrator's password, and no password "
                  "agent answered to ask for it (a text session has none). Run: sudo "
                  "timedatectl set-ntp true.") +
               keeps;
    case ServiceSelection::Dismissed:
        return tr("Nothing was changed: the password dialog was closed.") + keeps;
    case ServiceSelection::Withdrawn:
        return tr("Nothing was changed: the request was withdrawn.") + keeps;
    case ServiceSelection::Failed:
        break;
    }
    const QString reason = result.detail.empty() ? tr("no reason given") : words(result.detail);
    return tr("The system could not hand the time over to Quorvex's service (%1).").arg(reason) +
           keeps;
}

void ClockKeeperChoice::handedOver(const ServiceSelectionResult& result) {
    // In the window's language, in the dialog and in the event log alike.
    const QString text = selectionText(result, m_other.name);
    m_services.context.postEvent("%s", text.toStdString().c_str());
    if (result.selected()) {
        remember(KeepQuorvex);
        m_quorvexServiceRuns = true;
        m_other = {};
        // The service keeps the time from now on; this window stands aside
        // and attaches to it as soon as it runs.
        m_front.setClockKeeper(LocalFront::ClockKeeper::Other);
        m_front.showStatus(quorvexKeepsTime());
        m_refresh.start();
        m_services.prompter.inform(m_parent, title(),
                                   text + QLatin1Char(' ') +
                                       tr("This window shows and edits the service's "
                                          "settings as soon as it runs."));
        return;
    }
    // Nothing changed: the other service still keeps the time.
    if (result.outcome != ServiceSelection::Dismissed &&
        result.outcome != ServiceSelection::Withdrawn) {
        m_services.prompter.inform(m_parent, title(), text);
    }
    keepOther(false);
}

QString ClockKeeperChoice::title() {
    return tr("Who Keeps the Time");
}

std::string ClockKeeperChoice::quorvexKeepsTime() {
    // Whole in the status line (79 characters).
    return tr("Quorvex's service keeps the time now; this window shows it as soon as it runs.")
        .toStdString();
}

void ClockKeeperChoice::releaseTask() {
    // Released once its completion has returned, and only if no other task
    // took its place meanwhile.
    QTimer::singleShot(0, this, [this, task = m_task.get()] {
        if (m_task.get() == task) {
            m_task.reset();
        }
    });
}

void ClockKeeperChoice::showOtherState() {
    m_front.showStatus(OtherServiceStatus::text(m_other).toStdString());
}

void ClockKeeperChoice::remember(const char* value) {
    const auto failure = m_services.settings.write(
        [value](IniDocument& document) { document.writeString(Section, Key, value); });
    if (failure) {
        m_front.reportSaveError("Could not save settings: %s", *failure);
    }
}

std::string ClockKeeperChoice::remembered() const {
    return m_services.settings.read().readString(Section, Key, "");
}

} // namespace quorvex::ui
