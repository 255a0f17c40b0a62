#pragma once
// The engine's yes/no question as a message box. Nobody waits for it: the
// box is shown, and its answer goes to the engine's handler when the user
// clicks. Withdrawing the question (its query is destroyed) closes the box,
// and the answer counts for nothing.

#include "platform/question.h"

#include <QObject>
#include <QPointer>

class QWidget;

namespace quorvex::ui {

class QtQuestion : public QObject, public Question {
    Q_OBJECT

public:
    explicit QtQuestion(QObject* parent = nullptr);

    // The window the box belongs to while it is visible; none: a box of its own.
    void setDialogParent(QWidget* parent);

    // The detail goes under the text, in the box's smaller informative line.
    std::unique_ptr<Pending> ask(const std::string& title, const std::string& text,
                                 const std::string& detail, Done done) override;

private:
    class BoxPending;
    QWidget* boxParent() const;

    QPointer<QWidget> m_dialogParent;
};

} // namespace quorvex::ui
