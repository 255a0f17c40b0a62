// Pictures of every page for a person to look at, taken only when
// QUORVEX_SCREENSHOTS names a folder (scripts/screenshots runs it at each
// scale, palette and language). QUORVEX_SCREENSHOT_PALETTE=dark draws with a
// dark palette; the language is the environment's (LANGUAGE, LC_ALL), as the
// program chooses it. While it is at it, it checks what a picture would show: no
// button lies outside the window.

#include "app/c_time_sync_app.h"
#include "app/ui_translations.h"
#include "main_frame/c_main_frame.h"
#include "main_frame/desktop_notifier.h"
#include "tab_view/c_tab_view.h"
#include "ui/pages/page_test_support.h"
#include "ui/shell/shell_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPalette>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace quorvex::ui::testing {
namespace {

// Builds the palette used only when QUORVEX_SCREENSHOT_PALETTE is "dark"; every role not set here
// keeps the value of a default-constructed QPalette.
QPalette darkPalette() {
    QPalette dark;
    const QColor window(0x2b, 0x2b, 0x2b);
    const QColor base(0x1e, 0x1e, 0x1e);
    const QColor text(0xe8, 0xe8, 0xe8);
    dark.setColor(QPalette::Window, window);
    dark.setColor(QPalette::WindowText, text);
    dark.setColor(QPalette::Base, base);
    dark.setColor(QPalette::AlternateBase, window);
    dark.setColor(QPalette::Text, text);
    dark.setColor(QPalette::Button, window);
    dark.setColor(QPalette::ButtonText, text);
    dark.setColor(QPalette::ToolTipBase, base);
    dark.setColor(QPalette::ToolTipText, text);
    dark.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::Link, QColor(0x78, 0xae, 0xed));
    dark.setColor(QPalette::PlaceholderText, QColor(0x90, 0x90, 0x90));
    // The disabled text roles get a dimmer grey than active text, so greyed-out controls stay
    // distinguishable in the dark pictures.
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    return dark;
}

TEST(ScreenshotTour, EveryPageInTheWindow) {
    const QString out = qEnvironmentVariable("QUORVEX_SCREENSHOTS");
    if (out.isEmpty()) {
        GTEST_SKIP() << "QUORVEX_SCREENSHOTS names no folder";
    }
    // mkpath also creates missing parent folders; its result is not checked, so a folder that
    // cannot be made shows up as failing saves below.
    QDir().mkpath(out);
    // The palette is kept so it can be restored at the end for later tests in the same process;
    // the style set for the dark case is not put back.
    const QPalette before = QApplication::palette();
    if (qEnvironmentVariable("QUORVEX_SCREENSHOT_PALETTE") == QLatin1String("dark")) {
        // Fusion is set together with the dark palette, so the pictures are drawn in the Fusion
        // style with these colours.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(darkPalette());
    }

    // Installed before the application is built, so the pages' texts are created in the chosen
    // language; the object stays alive until the test returns.
    UiTranslations translations;
    translations.install(QLocale::system());
    // A default-constructed QLocale copies the current default, which the last line restores.
    const QLocale previousLocale;
    QLocale::setDefault(QLocale::system());

    QTemporaryDir folder;
    const QString settings = folder.filePath(QStringLiteral("quorvex.ini"));
    QFile file(settings);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Three servers with different names, addresses, priorities and counts give the pages rows to
    // draw; the third has no attempt counts, and startup synchronisation is off.
    file.write("[Update]\nSynchronizeOnStartup=0\n[Index]\nNServers=3\n"
               "[SERVER000]\nServerName=Example Observatory\nServerAddress=127.0.0.1\n"
               "Priority=7\nNumberOfAttempts=40\nNumberOfSuccess=38\n"
               "[SERVER001]\nServerName=University time\nServerAddress=::1\nPriority=5\n"
               "NumberOfAttempts=12\nNumberOfSuccess=3\n"
               "[SERVER002]\nServerName=Secure time\nServerAddress=127.0.0.3\nPriority=3\n");
    file.close();

    CommandLine line;
    line.settingsPath = settings;
    line.logPath = folder.filePath(QStringLiteral("quorvex.log"));
    line.dryRun = true;
    line.showSplash = false;
    // The quiet hooks give a fake tray and a recording prompter with no notifier, so the tour
    // shows nothing beyond the main window.
    const CTimeSyncApp::Hooks hooks = quietHooks();
    CTimeSyncApp app(line, hooks);
    ASSERT_TRUE(app.start());
    CMainFrame* frame = app.mainFrame();
    frame->show();
    CTabView* view = frame->view();
    // For each tab: select it, wait 100 ms for layout and painting, save the picture, then check
    // the visible buttons of that page.
    for (int index = 0; index < view->count(); ++index) {
        view->tabs()->setCurrentIndex(index);
        QTest::qWait(100);
        // Pictures are numbered from 1: with out "/tmp/shots", the tab at index 2 is saved as
        // "/tmp/shots/page3.png".
        const QString name = QStringLiteral("%1/page%2.png").arg(out).arg(index + 1);
        EXPECT_TRUE(frame->grab().save(name)) << name.toStdString();
        // The frame's own rectangle starts at (0, 0), so each button's position is mapped into the
        // frame's coordinates before comparing.
        const QRect inside = frame->rect();
        for (QAbstractButton* button : view->page(index)->findChildren<QAbstractButton*>()) {
            // Hidden buttons cannot appear in the picture, so they are not checked.
            if (!button->isVisible()) {
                continue;
            }
            // The button's top-left in frame coordinates plus its size gives the area it covers;
            // sticking out by even one pixel fails the check.
            const QRect where(button->mapTo(frame, QPoint(0, 0)), button->size());
            EXPECT_TRUE(inside.contains(where))
                << "page " << index + 1 << ": " << button->text().toStdString() << " lies outside";
        }
    }
    // The application is asked to exit and shut down before the palette and default locale are
    // restored.
    app.requestExit();
    app.shutDown();
    QApplication::setPalette(before);
    QLocale::setDefault(previousLocale);
}

} // namespace
} // namespace quorvex::ui::testing
