#pragma once
// What the shell's widget tests share besides the harness: a tray that
// records what the window asks of it, and pages whose answers and calls the
// test controls.

#include "app/app_services.h"
#include "app/c_time_sync_app.h"
#include "main_frame/desktop_notifier.h"
#include "main_frame/tray_icon.h"
#include "tab_view/c_tab_page.h"
#include "tab_view/page_factory.h"
#include "ui/support/ui_test_harness.h"

#include <QIcon>
#include <QImage>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvex::ui::testing {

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
    void setToolTip(const QString& toolTip) override { this->toolTip = toolTip; }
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

// The whole program's hooks for a test: a recording tray and prompter, no
// desktop notifications.
inline CTimeSyncApp::Hooks quietHooks() {
    CTimeSyncApp::Hooks hooks;
    hooks.makeTray = [] { return std::make_unique<FakeTray>(); };
    hooks.makeNotifier = [] { return std::unique_ptr<DesktopNotifier>(); };
    hooks.makePrompter = [] { return std::make_unique<RecordingPrompter>(); };
    return hooks;
}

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

} // namespace quorvex::ui::testing
