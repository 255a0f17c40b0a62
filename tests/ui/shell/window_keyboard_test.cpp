// The main window with its real pages, driven by the keyboard: Tab and
// Shift+Tab go round every control of a page and the tab bar, every control
// they reach tells an accessibility reader its own name, and the window fits
// on a small screen.
#include "main_frame/c_main_frame.h"
#include "tab_view/c_tab_page.h"
#include "tab_view/c_tab_view.h"
#include "ui/shell/shell_fixture.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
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

TEST_F(WindowKeyboardTest, OnAScreenTooSmallForThePagesTheWindowFitsAndThePagesScroll) {
    const QSize natural = frame.size();
    frame.fitInto(QRect(0, 0, 4000, 3000));
    EXPECT_EQ(frame.size(), natural);
    EXPECT_EQ(frame.findChild<QScrollArea*>("viewScroller"), nullptr);

    // A 1280 x 800 screen at scale 2, less a panel at the top.
    const QRect small(0, 24, 640, 376);
    frame.fitInto(small);
    EXPECT_LE(frame.frameGeometry().width(), small.width());
    EXPECT_LE(frame.height(), small.height());
    EXPECT_GE(frame.y(), small.top());
    EXPECT_GE(frame.x(), small.left());
    auto* scroller = frame.findChild<QScrollArea*>("viewScroller");
    ASSERT_NE(scroller, nullptr);
    EXPECT_EQ(scroller->widget(), frame.view());
    // The keyboard still goes round, and the focus scrolls into view.
    ASSERT_TRUE(frame.view()->selectTab(1));
    round(Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), tabBar());
    QTest::keyClick(tabBar(), Qt::Key_Backtab);
    QWidget* last = QApplication::focusWidget();
    ASSERT_NE(last, nullptr);
    const QRect shown(last->mapTo(scroller->viewport(), QPoint()), last->size());
    EXPECT_TRUE(scroller->viewport()->rect().contains(shown)) << last->objectName().toStdString();
}

// The controls a user can reach with the keyboard or the mouse.
bool isControl(QWidget* w) {
    return qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
           qobject_cast<QAbstractSlider*>(w) || qobject_cast<QComboBox*>(w) ||
           qobject_cast<QAbstractItemView*>(w) || qobject_cast<QTextEdit*>(w) ||
           qobject_cast<QPlainTextEdit*>(w);
}

TEST_F(WindowKeyboardTest, EveryControlOfEveryPageHasAnAccessibleNameOfItsOwn) {
    for (int index = 0; index < frame.view()->count(); ++index) {
        CTabPage* page = frame.view()->page(index);
        QMap<QString, QString> seen; // accessible name -> object name
        for (QWidget* w : page->findChildren<QWidget*>()) {
            // Scroll bars and fixed list headers belong to their view.
            if (!isControl(w) || !w->isVisibleTo(page) || qobject_cast<QScrollBar*>(w) ||
                qobject_cast<QHeaderView*>(w)) {
                continue;
            }
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(w);
            ASSERT_NE(accessible, nullptr);
            const QString name = accessible->text(QAccessible::Name);
            const QString id = w->objectName() + " on " + page->objectName();
            EXPECT_FALSE(name.trimmed().isEmpty()) << id.toStdString();
            EXPECT_FALSE(seen.contains(name))
                << id.toStdString() << " is announced as \"" << name.toStdString() << "\" like "
                << seen.value(name).toStdString();
            seen.insert(name, w->objectName());
        }
    }
    // Announced by their own captions, not by their group's title.
    const auto nameOf = [this](const char* object) {
        auto* w = frame.findChild<QWidget*>(QString::fromLatin1(object));
        return w ? QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name) : QString();
    };
    EXPECT_EQ(nameOf("siteNameEdit"), "Site Name");
    EXPECT_EQ(nameOf("serverAddressEdit"), "Server Address");
    EXPECT_EQ(nameOf("prioritySlider"), "Priority");
    EXPECT_EQ(nameOf("historyDaysEdit"), "Days of history");
}

} // namespace
} // namespace quorvex::ui::testing
