// The large-correction question: a box whose answer goes to the engine's
// handler, withdrawn with no effect when the asker goes.
#include "main_frame/qt_question.h"
#include "ui/pages/page_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

namespace quorvex::ui {
namespace {

// Scans every top-level widget for a visible message box named "largeDriftQuestion", so the tests
// find the box without holding a pointer to it; it returns null while no such box is shown, which
// the waits below use as their condition.
QMessageBox* visibleQuestionBox() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box && box->isVisible() && box->objectName() == QLatin1String("largeDriftQuestion")) {
            return box;
        }
    }
    return nullptr;
}

TEST(QtQuestion, ShowsTheBoxAndHandsOverTheAnswer) {
    QtQuestion question;
    std::optional<Answer> answer;
    const auto pending =
        question.ask("Large Time Drift!", "Time drift of 3700s 12ms. OK to continue?",
                     "Server: alpha.\nThis computer's clock is ahead of the server's time.",
                     [&answer](Answer a) { answer = a; });
    // The box is not inspected right after ask returns; the test polls for up to 2000 ms until it
    // appears.
    EXPECT_TRUE(ui::testing::waitFor([&] { return visibleQuestionBox() != nullptr; }, 2000));
    QMessageBox* box = visibleQuestionBox();
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Large Time Drift!"));
    EXPECT_EQ(box->text(), QStringLiteral("Time drift of 3700s 12ms. OK to continue?"));
    // The detail goes under the text; the buttons stay Yes and No.
    EXPECT_EQ(
        box->informativeText(),
        QStringLiteral("Server: alpha.\nThis computer's clock is ahead of the server's time."));
    EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
    // No answer may arrive before a button is pressed, so the optional must still be empty here.
    EXPECT_FALSE(answer);
    box->button(QMessageBox::Yes)->click();
    // The answer is checked on the very next line after the click, so the handler must have run
    // during the click itself.
    EXPECT_EQ(answer, Answer::Yes);
    EXPECT_TRUE(ui::testing::waitFor([&] { return visibleQuestionBox() == nullptr; }, 1000));
}

TEST(QtQuestion, AWithdrawnQuestionClosesItsBoxAndNoAnswerComes) {
    QtQuestion question;
    bool answered = false;
    auto pending =
        question.ask("Large Time Drift!", "text", {}, [&answered](Answer) { answered = true; });
    EXPECT_TRUE(ui::testing::waitFor([&] { return visibleQuestionBox() != nullptr; }, 2000));
    // A QPointer turns null once the box is destroyed, so the wait below can watch for the box's
    // deletion without touching a dangling pointer.
    QPointer<QMessageBox> box = visibleQuestionBox();
    // Destroying the handle returned by ask withdraws the question: the box must go away within a
    // second, and the handler must never be called.
    pending.reset();
    EXPECT_TRUE(ui::testing::waitFor([&] { return box.isNull(); }, 1000));
    EXPECT_FALSE(answered);
}

} // namespace
} // namespace quorvex::ui
