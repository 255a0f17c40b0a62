#pragma once
// The program's message boxes, behind an interface so that tests can answer
// them without a modal loop.

#include <QString>
#include <QStringList>

class QWidget;

namespace quorvex::ui {

class MessagePrompter {
public:
    virtual ~MessagePrompter() = default;
    // A message with an OK button (validation errors, notices).
    virtual void inform(QWidget* parent, const QString& title, const QString& text);
    // A Yes/No question; true for Yes.
    virtual bool ask(QWidget* parent, const QString& title, const QString& text);
    // A question answered by one of the buttons, named in plain words; the
    // index of the one pressed, or -1 when the box was closed without one.
    virtual int choose(QWidget* parent, const QString& title, const QString& text,
                       const QStringList& buttons);
};

} // namespace quorvex::ui
