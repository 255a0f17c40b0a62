// The main window with its real pages, driven by the keyboard: Tab and
// Shift+Tab go round every control of a page and the tab bar, every control
// they reach tells an accessibility reader its own name, and the window fits
// on a small screen.
#include "app/message_prompter.h"
#include "main_frame/c_main_frame.h"
#include "pages/dialog_servers.h"
#include "tab_view/c_tab_page.h"
#include "tab_view/c_tab_view.h"
#include "ui/shell/shell_fixture.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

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

// A 1366 x 768 laptop at 150 %: 910 x 512 logical pixels. The window fits
// without scrolling, every page's buttons are whole and in view, and the
// pages grow with the window.
TEST_F(WindowKeyboardTest, OnALaptopAt150PercentEveryButtonIsInViewAndPagesGrow) {
    const QRect laptop(0, 0, 910, 512);
    frame.fitInto(laptop);
    EXPECT_EQ(frame.findChild<QScrollArea*>("viewScroller"), nullptr);
    EXPECT_LE(frame.frameGeometry().width(), laptop.width());
    EXPECT_LE(frame.frameGeometry().height(), laptop.height());
    for (int index = 0; index < frame.view()->count(); ++index) {
        ASSERT_TRUE(frame.view()->selectTab(index));
        QCoreApplication::processEvents();
        CTabPage* page = frame.view()->page(index);
        for (QAbstractButton* button : page->findChildren<QAbstractButton*>()) {
            if (!button->isVisibleTo(page) || qobject_cast<QScrollBar*>(button->parent())) {
                continue;
            }
            const QRect onPage(button->mapTo(page, QPoint()), button->size());
            const QString id = button->objectName() + " on " + page->objectName();
            EXPECT_TRUE(page->rect().contains(onPage)) << id.toStdString();
        }
    }
    CTabPage* page = frame.view()->currentPage();
    const QSize before = page->size();
    frame.resize(frame.size() + QSize(200, 120));
    QCoreApplication::processEvents();
    EXPECT_EQ(page->size(), before + QSize(200, 120));
}

// Presses key in the next modal box once it is up; a box the key did not
// close is closed after a second, so that a failure does not hang the test.
// Returns where the box's fate is written: true when the key closed it.
std::shared_ptr<bool> pressInNextModal(Qt::Key key) {
    auto closedByKey = std::make_shared<bool>(false);
    auto* poll = new QTimer();
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, key, closedByKey] {
        QPointer<QWidget> box = QApplication::activeModalWidget();
        if (!box) {
            return;
        }
        poll->stop();
        poll->deleteLater();
        QTest::keyClick(box, key);
        *closedByKey = !box || !box->isVisible();
        if (!*closedByKey) {
            QTimer::singleShot(1000, box, [box] { qobject_cast<QDialog*>(box.data())->reject(); });
        }
    });
    poll->start();
    return closedByKey;
}

// Message boxes keep the desktop's keys also while the window swallows Enter
// and Escape on its pages; Ctrl+Q ends the program, F1 opens the manual.
TEST_F(WindowKeyboardTest, BoxesTakeEnterAndEscapeCtrlQQuitsF1OpensTheManual) {
    MessagePrompter prompter;
    auto closed = pressInNextModal(Qt::Key_Escape);
    EXPECT_FALSE(prompter.ask(&frame, QStringLiteral("Clear All Statistics"),
                              QStringLiteral("Are you sure?")));
    EXPECT_TRUE(*closed) << "Escape cancels a question";

    QMessageBox box(QMessageBox::Question, QStringLiteral("Question"), QStringLiteral("Go on?"),
                    QMessageBox::Yes | QMessageBox::No, &frame);
    box.setDefaultButton(QMessageBox::Yes);
    closed = pressInNextModal(Qt::Key_Return);
    EXPECT_EQ(box.exec(), QMessageBox::Yes) << "Enter takes the default button";
    EXPECT_TRUE(*closed);

    frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    auto* servers = frame.findChild<DialogServers*>();
    ASSERT_NE(servers, nullptr);
    QTemporaryDir programDir;
    QFile manual(QDir(programDir.path()).filePath(QStringLiteral("manual.html")));
    ASSERT_TRUE(manual.open(QIODevice::WriteOnly));
    manual.close();
    servers->setProgramDir(programDir.path());
    QList<QUrl> opened;
    servers->setManualOpener([&opened](const QUrl& url) {
        opened << url;
        return true;
    });
    frame.view()->selectTab(3);
    QTest::keyClick(&frame, Qt::Key_F1);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QFileInfo(manual).absoluteFilePath()));

    QSignalSpy exits(&frame, &CMainFrame::exitRequested);
    QTest::keyClick(&frame, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(exits.count(), 1);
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
