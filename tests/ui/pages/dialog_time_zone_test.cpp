/*
 * Tests the time zone page of the dialog. It shows the time in UTC and local time in 12- and
 * 24-hour forms, chooses the zone name by daylight state, and has a button that starts a desktop
 * date and time tool found on PATH. The fixture builds the page with a US English locale, so the
 * expected names are English. Clock tests set the fake clock's instant and zone, then call
 * refreshClock. Tool tests write small shell scripts into a temporary folder, make that folder the
 * whole PATH with ScopedPath, and read back the arguments the script that ran recorded.
 */
#include "engine/engine_context.h"
#include "pages/dialog_time_zone.h"
#include "ui/pages/page_test_support.h"
#include "ui/support/ui_test_harness.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <memory>

namespace quorvex::ui::testing {
namespace {

// Puts only the given folder on PATH while it lives.
class ScopedPath {
public:
    // The old PATH is saved before it is replaced, and restored in the destructor. It comes back
    // even when an ASSERT ends the test early.
    explicit ScopedPath(const QString& folder) : m_old(qgetenv("PATH")) {
        qputenv("PATH", QFile::encodeName(folder));
    }
    ~ScopedPath() { qputenv("PATH", m_old); }

private:
    QByteArray m_old;
};

class DialogTimeZoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        page = std::make_unique<DialogTimeZone>(*h.services);
        // The locale is set before initialisePage, so the page's first formatting already uses it.
        page->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        page->initialisePage();
    }
    QString text(const char* name) { return textOf(page.get(), name); }
    QString zone() { return control<QLabel>(page.get(), "zoneName")->text(); }

    // A stand-in settings tool: records its arguments, then runs body.
    void addTool(const QString& name, const QByteArray& body = "exit 0") {
        // Each script writes its own path and arguments ("$0 $*") into "called", overwriting it,
        // then runs body. The owner-only permissions include execute, so the shell can start it.
        const QString path = tools.filePath(name);
        QFile script(path);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho \"$0 $*\" > \"" +
                     QFile::encodeName(tools.filePath("called")) + "\"\n" + body + "\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // An empty string means no tool ran, or none has written yet.
    QString called() {
        QFile file(tools.filePath("called"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed()
                                              : QString();
    }

    UiTestHarness h;
    std::unique_ptr<DialogTimeZone> page;
    QTemporaryDir tools;
};

TEST_F(DialogTimeZoneTest, FieldsStartEmptyAndFollowTheTicks) {
    EXPECT_EQ(text("utcTime12"), "");
    EXPECT_EQ(zone(), "");
    // A timer tick refreshes the fields. waitFor polls until the page has filled them.
    h.timer->onTick(1);
    ASSERT_TRUE(waitFor([&] { return !text("utcTime12").isEmpty(); }));
}

TEST_F(DialogTimeZoneTest, ShowsUtcAndLocalTimeInBothFormsAtAFixedInstant) {
    // 17:05:09 UTC on Sunday, 6 December 2026, one hour east of UTC.
    h.clock.setNow(utcAt(2026, 12, 6, 17, 5, 9));
    h.clock.setZone({"Central European Standard Time", "Central European Summer Time", true,
                     ZonePhase::Standard},
                    3600);
    page->refreshClock();
    EXPECT_EQ(text("utcTime12"), "05:05:09 PM");
    EXPECT_EQ(text("utcTime24"), "17:05:09 24HR");
    EXPECT_EQ(text("utcDate"), "Sun, Dec 06 2026");
    EXPECT_EQ(text("localTime12"), "06:05:09 PM");
    EXPECT_EQ(text("localTime24"), "18:05:09 24HR");
    EXPECT_EQ(text("localDate"), "Sun, Dec 06 2026");
    // The zone name is shown with a leading space.
    EXPECT_EQ(zone(), " Central European Standard Time");
}

TEST_F(DialogTimeZoneTest, HalfPastMidnightAndTheDateLine) {
    h.clock.setNow(utcAt(2026, 12, 31, 0, 30, 0));
    // Ten hours west: 00:30 UTC becomes 14:30 local on the day before, so the local date falls
    // back a day from the UTC date.
    h.clock.setZone({"HST", "HDT", false, ZonePhase::Standard}, -10 * 3600);
    page->refreshClock();
    EXPECT_EQ(text("utcTime12"), "12:30:00 AM");
    EXPECT_EQ(text("utcTime24"), "00:30:00 24HR");
    EXPECT_EQ(text("utcDate"), "Thu, Dec 31 2026");
    EXPECT_EQ(text("localTime12"), "02:30:00 PM");
    EXPECT_EQ(text("localDate"), "Wed, Dec 30 2026");
}

TEST_F(DialogTimeZoneTest, FormatsWithTheGivenLocale) {
    h.clock.setNow(utcAt(2026, 12, 6, 17, 5, 9));
    page->setLocale(QLocale(QLocale::German, QLocale::Germany));
    page->refreshClock();
    EXPECT_EQ(text("utcTime24"), "17:05:09 24HR");
    // The German order and names.
    EXPECT_EQ(text("utcDate"), "So., 6. Dez. 2026");
    // The locale's own AM/PM text, as the locale writes it.
    page->setLocale(QLocale(QLocale::Spanish, QLocale::Spain));
    page->refreshClock();
    EXPECT_EQ(text("utcTime12"), QString::fromUtf8("05:05:09 p.\u00a0m."));
}

TEST_F(DialogTimeZoneTest, ZoneNameFollowsDaylightTime) {
    h.clock.setZone({"Central European Standard Time", "Central European Summer Time", true,
                     ZonePhase::Daylight},
                    7200);
    page->refreshClock();
    EXPECT_EQ(zone(), " Central European Summer Time");

    // A zone without daylight rules shows its standard name whatever is reported.
    h.clock.setZone({"Japan Standard Time", "Japan Daylight Time", false, ZonePhase::Daylight},
                    9 * 3600);
    page->refreshClock();
    EXPECT_EQ(zone(), " Japan Standard Time");
}

TEST_F(DialogTimeZoneTest, SettingsToolRequestsAnUpdateWhenItExits) {
    // Both tools are present. The call record shows gnome-control-center is the one run. Its 0.3 s
    // sleep keeps it alive long enough for the test to see it running.
    addTool("gnome-control-center", "sleep 0.3");
    addTool("mate-time-admin");
    const ScopedPath path(tools.path());
    EXPECT_EQ(control<QPushButton>(page.get(), "setTimeZone")->toolTip(),
              "Opens the desktop's date and time settings.");
    control<QPushButton>(page.get(), "setTimeZone")->click();
    // Started without waiting for it.
    EXPECT_EQ(h.updatesStarted(), 0);
    EXPECT_TRUE(page->settingsToolRunning());
    ASSERT_TRUE(waitFor([&] { return h.updatesStarted() == 1; }));
    EXPECT_EQ(called(), tools.filePath("gnome-control-center") + " datetime");
    EXPECT_FALSE(page->settingsToolRunning());
}

TEST_F(DialogTimeZoneTest, LaterToolsAreTriedInOrder) {
    addTool("kcmshell5");
    addTool("xfce4-datetime-settings");
    const ScopedPath path(tools.path());
    control<QPushButton>(page.get(), "setTimeZone")->click();
    ASSERT_TRUE(waitFor([&] { return h.updatesStarted() == 1; }));
    // kcmshell5 is run with "clock" ahead of xfce4-datetime-settings.
    EXPECT_EQ(called(), tools.filePath("kcmshell5") + " clock");
}

TEST_F(DialogTimeZoneTest, WithoutAToolNothingOpensAndNoUpdateIsAsked) {
    // PATH holds only the empty temporary folder, so no tool can be found.
    const ScopedPath path(tools.path());
    control<QPushButton>(page.get(), "setTimeZone")->click();
    QApplication::processEvents();
    EXPECT_EQ(h.updatesStarted(), 0);
    EXPECT_FALSE(page->settingsToolRunning());
    // The failure goes to the status line, not to a prompt.
    EXPECT_EQ(h.context->statusText.text(), "No date and time settings tool found.");
    EXPECT_TRUE(h.prompter.records().empty());
}

TEST_F(DialogTimeZoneTest, ThePageNeverRefusesToBeLeft) {
    EXPECT_TRUE(page->CanLeavePage());
}

} // namespace
} // namespace quorvex::ui::testing
