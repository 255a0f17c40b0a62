// The tab view: leaving a page asks the page, Ctrl+Tab cycles, and Enter and
// Escape never act on pages or the program's own dialogs.
#include "tab_view/c_tab_view.h"
#include "ui/shell/shell_fixture.h"

#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace quorvex::ui::testing {
namespace {

// Members are initialised in declaration order, so the harness, trail and page list exist before
// the view is built from them.
class TabViewTest : public ::testing::Test {
protected:
    // The constructor shows the view and initialises its pages, so every test starts with each
    // page initialised once and tab 0 current.
    TabViewTest() : view(*fixture.services, probePages(pages, &trail)) {
        view.resize(600, 400);
        view.show();
        view.initialisePages();
    }

    // Clicks the centre of the tab's rectangle, taking the same mouse path as a user rather than
    // setting the index directly.
    void clickTab(int index) {
        QTabBar* bar = view.tabs()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    }
    // Keys go to the focused widget when there is one, otherwise to the current page; backwards is
    // sent as Key_Backtab with Ctrl+Shift.
    void ctrlTab(bool backwards = false) {
        QWidget* target =
            QApplication::focusWidget() ? QApplication::focusWidget() : view.currentPage();
        if (backwards) {
            QTest::keyClick(target, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        } else {
            QTest::keyClick(target, Qt::Key_Tab, Qt::ControlModifier);
        }
    }

    UiTestHarness fixture;
    EventTrail trail;
    std::vector<ProbePage*> pages;
    CTabView view;
};

// The repeated initialise and finalise calls must not reach the pages again: each still counts one
// of each.
TEST_F(TabViewTest, CreatesTheSixPagesInOrderAndInitialisesEachOnce) {
    ASSERT_EQ(view.count(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(view.title(i), pageTitles()[i]);
        EXPECT_EQ(view.tabs()->tabText(i), pageTitles()[i]);
        EXPECT_EQ(view.page(i), pages[static_cast<std::size_t>(i)]);
    }
    view.initialisePages();
    view.finalisePages();
    view.finalisePages();
    for (ProbePage* page : pages) {
        EXPECT_EQ(page->initialised, 1);
        EXPECT_EQ(page->finalised, 1);
    }
    EXPECT_EQ(view.currentIndex(), 0);
}

// From the last tab: forward wraps 5 to 0, backward wraps 0 to 5, then two forward steps go 5 to 0
// to 1.
TEST_F(TabViewTest, CtrlTabWrapsAroundBothWays) {
    ASSERT_TRUE(view.selectTab(5));
    ctrlTab();
    EXPECT_EQ(view.currentIndex(), 0);
    EXPECT_EQ(view.tabs()->currentIndex(), 0);
    ctrlTab(true);
    EXPECT_EQ(view.currentIndex(), 5);
    EXPECT_EQ(view.tabs()->currentWidget(), pages[5]);
    ctrlTab();
    ctrlTab();
    EXPECT_EQ(view.currentIndex(), 1);
}

// Page 0 refuses, so every attempt to leave it asks once more, and both the view's index and the
// tab widget's page stay on page 0.
TEST_F(TabViewTest, RefusingPageKeepsTheSelectionForAClickAndForCtrlTab) {
    pages[0]->mayLeave = false;
    clickTab(3);
    EXPECT_EQ(pages[0]->leaveQuestions, 1);
    EXPECT_EQ(view.currentIndex(), 0);
    EXPECT_EQ(view.tabs()->currentIndex(), 0);
    EXPECT_EQ(view.tabs()->currentWidget(), pages[0]);

    ctrlTab();
    EXPECT_EQ(pages[0]->leaveQuestions, 2);
    EXPECT_EQ(view.tabs()->currentIndex(), 0);

    // Arrow keys on the focused tab strip are vetted as well.
    view.tabs()->tabBar()->setFocus();
    QTest::keyClick(view.tabs()->tabBar(), Qt::Key_Right);
    EXPECT_EQ(view.tabs()->currentIndex(), 0);
    EXPECT_EQ(view.tabs()->currentWidget(), pages[0]);

    // Once page 0 allows leaving, the same click reaches tab 3.
    pages[0]->mayLeave = true;
    clickTab(3);
    EXPECT_EQ(view.currentIndex(), 3);
    EXPECT_EQ(view.tabs()->currentWidget(), pages[3]);
    // Clicking the tab already shown asks nobody.
    const int asked = pages[3]->leaveQuestions;
    clickTab(3);
    EXPECT_EQ(pages[3]->leaveQuestions, asked);
}

// Ctrl+Tab typed in a dialog owned by the view must neither switch tabs nor ask page 0.
TEST_F(TabViewTest, CtrlTabInsideADialogLeavesTheTabsAlone) {
    QDialog dialog(&view);
    auto* edit = new QLineEdit(&dialog);
    dialog.show();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(view.currentIndex(), 0);
    EXPECT_EQ(pages[0]->leaveQuestions, 0);
}

// Return and Enter in the line edit, and Return and Escape on the button, must fire neither
// returnPressed nor clicked.
TEST_F(TabViewTest, EnterAndEscapeDoNothingOnAPage) {
    auto* layout = new QVBoxLayout(pages[0]);
    auto* edit = new QLineEdit(pages[0]);
    auto* button = new QPushButton(QStringLiteral("Apply"), pages[0]);
    layout->addWidget(edit);
    layout->addWidget(button);
    int returns = 0;
    int clicks = 0;
    QObject::connect(edit, &QLineEdit::returnPressed, [&] { ++returns; });
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClick(edit, Qt::Key_Enter);
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Return);
    QTest::keyClick(button, Qt::Key_Escape);
    EXPECT_EQ(returns, 0);
    EXPECT_EQ(clicks, 0);
    // Other keys still reach the page.
    QTest::keyClicks(edit, QStringLiteral("ab"));
    EXPECT_EQ(edit->text(), QStringLiteral("ab"));
}

TEST_F(TabViewTest, EnterAndEscapeDoNothingInOwnModalDialogButMessageBoxesKeepThem) {
    QDialog dialog(&view);
    auto* layout = new QVBoxLayout(&dialog);
    auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    ok->setDefault(true);
    layout->addWidget(ok);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);

    bool stillOpenAfterKeys = false;
    bool messageBoxClosedByEscape = false;
    // The keys are sent from a zero-delay timer because dialog.exec() blocks in its own event
    // loop; the timer fires inside that loop.
    QTimer::singleShot(0, &dialog, [&] {
        QTest::keyClick(ok, Qt::Key_Escape);
        QTest::keyClick(ok, Qt::Key_Return);
        QTest::keyClick(ok, Qt::Key_Enter);
        // If Escape or Return on the default OK button had acted, the dialog would be hidden and
        // this would be false.
        stillOpenAfterKeys = dialog.isVisible();

        QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("q"),
                        QMessageBox::Yes | QMessageBox::No, &dialog);
        // The same queued trick inside box.exec(): Escape is expected to close the Yes/No box with
        // No.
        QTimer::singleShot(0, &box, [&box] { QTest::keyClick(&box, Qt::Key_Escape); });
        messageBoxClosedByEscape = box.exec() == QMessageBox::No;
        // done(42) ends the outer exec with a code no key could give, so the check below shows
        // this line closed the dialog.
        dialog.done(42);
    });
    EXPECT_EQ(dialog.exec(), 42);
    EXPECT_TRUE(stillOpenAfterKeys);
    EXPECT_TRUE(messageBoxClosedByEscape);
}

} // namespace
} // namespace quorvex::ui::testing
