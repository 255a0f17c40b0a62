#pragma once
// What the shell's widget tests share: the services on a fake clock and a
// network that reaches nothing, a tray that records what the window asks of
// it, and pages whose answers and calls the test controls.

#include "app/app_services.h"
#include "config/settings_store.h"
#include "engine/cycle_control.h"
#include "engine/engine_context.h"
#include "engine/update_timer.h"
#include "eventlog/event_log.h"
#include "main_frame/tray_icon.h"
#include "platform/network.h"
#include "platform/question.h"
#include "support/fake_clock.h"
#include "tab_view/c_tab_page.h"
#include "tab_view/page_factory.h"
#include "ui/support/recording_prompter.h"

#include <QIcon>
#include <QImage>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvex::ui::testing {

// Every lookup fails and no socket opens: a test can never reach a network.
class UnreachableNetwork : public Network {
public:
    ResolveResult resolve(const std::string&, std::stop_token) override { return {}; }
    std::unique_ptr<UdpSocket> openUdp() override { return nullptr; }
    std::unique_ptr<IcmpSocket> openIcmp() override { return nullptr; }
    std::uint16_t processIdentifier() const override { return 1; }
};

// The order in which things happened at start-up and shut-down, across objects.
using EventTrail = std::vector<std::string>;

class FakeTray : public TrayIcon {
public:
    explicit FakeTray(EventTrail* trail = nullptr, bool available = true)
        : m_trail(trail), m_available(available) {}

    bool isAvailable() const override { return m_available; }
    void add(const QIcon& icon, const QString& toolTip, QMenu* menu) override {
        note("tray add");
        addedIcon = icon.pixmap(16, 16).toImage();
        this->toolTip = toolTip;
        this->menu = menu;
        ++adds;
    }
    void modify(const QIcon& icon) override {
        note("tray modify");
        modifications.push_back(icon.pixmap(16, 16).toImage());
    }
    void remove() override {
        note("tray remove");
        ++removes;
    }
    void setAvailable(bool available) { m_available = available; }
    void doubleClick() { emit doubleClicked(); }

    int adds = 0;
    int removes = 0;
    QImage addedIcon;
    QString toolTip;
    QMenu* menu = nullptr;
    std::vector<QImage> modifications;

private:
    void note(const char* what) {
        if (m_trail) {
            m_trail->push_back(what);
        }
    }
    EventTrail* m_trail;
    bool m_available;
};

inline QImage iconImage(const QString& resource) {
    return QIcon(resource).pixmap(16, 16).toImage();
}

// A page that records its life and refuses to be left when told to.
class ProbePage : public CTabPage {
public:
    ProbePage(AppServices& services, QString name, EventTrail* trail, QWidget* parent)
        : CTabPage(services, parent), m_name(std::move(name)), m_trail(trail) {
        setObjectName(m_name);
    }

    bool CanLeavePage() override {
        ++leaveQuestions;
        return mayLeave;
    }
    void initialisePage() override {
        ++initialised;
        if (m_trail) {
            m_trail->push_back("init " + m_name.toStdString());
        }
        if (onInitialise) {
            onInitialise(*this);
        }
    }
    void finalisePage() override {
        ++finalised;
        if (m_trail) {
            m_trail->push_back("final " + m_name.toStdString());
        }
    }
    void onTimer(int identifier) override { timerCalls.push_back(identifier); }

    bool mayLeave = true;
    int leaveQuestions = 0;
    int initialised = 0;
    int finalised = 0;
    std::vector<int> timerCalls;
    std::function<void(ProbePage&)> onInitialise;

    using CTabPage::subscribeTicks;

private:
    QString m_name;
    EventTrail* m_trail;
};

inline const QStringList& pageTitles() {
    static const QStringList titles = {
        QStringLiteral("Servers"),    QStringLiteral("Update"), QStringLiteral("Time/TimeZone"),
        QStringLiteral("Statistics"), QStringLiteral("Status"), QStringLiteral("About")};
    return titles;
}

// Six probe pages with the real titles; created is filled in tab order.
inline PageFactory probePages(std::vector<ProbePage*>& created, EventTrail* trail = nullptr,
                              std::function<void(ProbePage&)> onInitialise = {}) {
    return [&created, trail, onInitialise](AppServices& services, QWidget* parent) {
        std::vector<PageEntry> entries;
        created.clear();
        for (const QString& title : pageTitles()) {
            auto* page = new ProbePage(services, title, trail, parent);
            page->onInitialise = onInitialise;
            created.push_back(page);
            entries.push_back({title, page});
        }
        return entries;
    };
}

// The services a window needs, on fakes, with files in a private folder.
struct ShellFixture {
    ShellFixture()
        : settings(folder.filePath(QStringLiteral("quorvex.ini")).toStdString()),
          eventLog(clock, folder.filePath(QStringLiteral("quorvex.log")).toStdString()),
          context(EngineServices{clock, network, question, eventLog}), cycles(context),
          timer(context, cycles), services{context,  settings, eventLog, cycles, timer,
                                           prompter, false,    {},       {}} {
        services.setTrayIconState = [this](bool synchronized) {
            context.setTrayIconState(synchronized);
        };
    }
    ~ShellFixture() { cycles.stopSyncCycle(); }

    quorvex::testing::FakeClock clock;
    UnreachableNetwork network;
    FixedAnswer question{Answer::No};
    QTemporaryDir folder;
    SettingsStore settings;
    EventLog eventLog;
    EngineContext context;
    CycleControl cycles;
    UpdateTimer timer;
    RecordingPrompter prompter;
    AppServices services;
};

} // namespace quorvex::ui::testing
