#pragma once
// The engine's yes/no question as a message box. The asking thread waits
// while the box is shown on the user-interface thread; when the asker is
// stopped (its query is destroyed), the box closes and the answer counts for
// nothing.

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

    // Called from an engine thread. On the user-interface thread itself the box
    // runs modally instead (there is nobody else to wait for).
    Answer ask(const std::string& title, const std::string& text, std::stop_token stop) override;
    // The detail goes under the text, in the box's smaller informative line.
    Answer askWithDetail(const std::string& title, const std::string& text,
                         const std::string& detail, std::stop_token stop) override;

private:
    struct Pending;
    void show(const std::shared_ptr<Pending>& pending);
    QWidget* boxParent() const;

    QPointer<QWidget> m_dialogParent;
};

} // namespace quorvex::ui
