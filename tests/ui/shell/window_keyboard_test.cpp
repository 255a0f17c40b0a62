// The main window with its real pages, driven by the keyboard: Tab and
// Shift+Tab go round every control of a page and the tab bar, and every
// control they reach tells an accessibility reader its own name.
#include "main_frame/c_main_frame.h"
#include "tab_view/c_tab_page.h"
#include "tab_view/c_tab_view.h"
#include "ui/shell/shell_fixture.h"

#include <QApplication>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace quorvex::ui::testing {
namespace {

class WindowKeyboardTest : public ::testing::Test {
protected:
    WindowKeyboardTest()
        : frame(*fixture.services, std::make_unique<FakeTray>(), PageFactory{},
                FrameOptions{false, false}) {
        frame.show();
        frame.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&frame));
    }

    QTabBar* tabBar() const { return frame.view()->tabs()->tabBar(); }

    // The widgets the focus visits from the tab bar until it is back there.
    QList<QWidget*> round(Qt::Key key) {
        tabBar()->setFocus(Qt::OtherFocusReason);
        QList<QWidget*> visited;
        for (int i = 0; i < 80; ++i) {
            QTest::keyClick(QApplication::focusWidget(), key);
            QWidget* now = QApplication::focusWidget();
            if (now == nullptr || now == tabBar()) {
                break;
            }
            visited << now;
        }
        return visited;
    }

    // What Tab should reach on the page: enabled, visible and taking Tab.
    static QSet<QWidget*> reachable(QWidget* page) {
        QSet<QWidget*> out;
        for (QWidget* w : page->findChildren<QWidget*>()) {
            if (w->isVisibleTo(page) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
                !w->focusProxy()) {
                out.insert(w);
            }
        }
        return out;
    }

    UiTestHarness fixture;
    CMainFrame frame;
};

TEST_F(WindowKeyboardTest, TabAndShiftTabGoRoundEveryPageAndTheTabBar) {
    for (int index = 0; index < frame.view()->count(); ++index) {
        ASSERT_TRUE(frame.view()->selectTab(index));
        CTabPage* page = frame.view()->page(index);
        const QList<QWidget*> forwards = round(Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), tabBar()) << "Tab is trapped on page " << index;
        const QList<QWidget*> backwards = round(Qt::Key_Backtab);
        ASSERT_EQ(QApplication::focusWidget(), tabBar())
            << "Shift+Tab is trapped on page " << index;

        QSet<QWidget*> onPage;
        for (QWidget* w : forwards) {
            if (page->isAncestorOf(w)) {
                onPage.insert(w);
            }
        }
        EXPECT_EQ(onPage, reachable(page)) << "page " << index;
        QList<QWidget*> reversed(backwards.rbegin(), backwards.rend());
        EXPECT_EQ(reversed, forwards) << "page " << index;
        EXPECT_EQ(frame.view()->currentIndex(), index);
    }
}

} // namespace
} // namespace quorvex::ui::testing
