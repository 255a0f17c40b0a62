// The large-correction question: a box on the window's thread for a waiting
// engine thread, withdrawn with no effect when the asker stops.
#include "main_frame/qt_question.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <atomic>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

namespace quorvex::ui {
namespace {

QMessageBox* visibleQuestionBox() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box && box->isVisible() && box->objectName() == QLatin1String("largeDriftQuestion")) {
            return box;
        }
    }
    return nullptr;
}

class QuestionAsker {
public:
    explicit QuestionAsker(QtQuestion& question)
        : m_thread([&question, this](std::stop_token stop) {
              m_answer = question.askWithDetail(
                  "Large Time Drift!", "Time drift of 3700s 12ms. OK to continue?",
                  "Server: alpha.\nThis computer's clock is ahead of the server's time.", stop);
              m_done = true;
          }) {}
    std::jthread& thread() { return m_thread; }
    bool done() const { return m_done; }
    Answer answer() const { return m_answer; }

private:
    std::atomic<bool> m_done{false};
    Answer m_answer = Answer::No;
    std::jthread m_thread;
};

TEST(QtQuestion, ShowsTheBoxAndReturnsTheAnswer) {
    QtQuestion question;
    QuestionAsker asker(question);
    QTRY_VERIFY_WITH_TIMEOUT(visibleQuestionBox() != nullptr, 2000);
    QMessageBox* box = visibleQuestionBox();
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Large Time Drift!"));
    EXPECT_EQ(box->text(), QStringLiteral("Time drift of 3700s 12ms. OK to continue?"));
    // The detail goes under the text; the buttons stay Yes and No.
    EXPECT_EQ(
        box->informativeText(),
        QStringLiteral("Server: alpha.\nThis computer's clock is ahead of the server's time."));
    EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
    EXPECT_FALSE(asker.done());
    box->button(QMessageBox::Yes)->click();
    asker.thread().join();
    EXPECT_EQ(asker.answer(), Answer::Yes);
    QTRY_VERIFY_WITH_TIMEOUT(visibleQuestionBox() == nullptr, 1000);
}

TEST(QtQuestion, BoxClosesWithNoEffectWhenTheAskerStops) {
    QtQuestion question;
    QuestionAsker asker(question);
    QTRY_VERIFY_WITH_TIMEOUT(visibleQuestionBox() != nullptr, 2000);
    QPointer<QMessageBox> box = visibleQuestionBox();

    asker.thread().request_stop();
    asker.thread().join(); // returns without anybody answering
    EXPECT_EQ(asker.answer(), Answer::Withdrawn);
    QTRY_VERIFY_WITH_TIMEOUT(box.isNull() || !box->isVisible(), 1000);
    QTRY_VERIFY_WITH_TIMEOUT(box.isNull(), 1000);
}

TEST(QtQuestion, StopBeforeTheBoxOpensShowsNothing) {
    QtQuestion question;
    std::jthread asker([&question](std::stop_token stop) {
        EXPECT_EQ(question.ask("Large Time Drift!", "text", stop), Answer::Withdrawn);
    });
    asker.request_stop();
    asker.join();
    QTest::qWait(20);
    EXPECT_EQ(visibleQuestionBox(), nullptr);
}

} // namespace
} // namespace quorvex::ui
