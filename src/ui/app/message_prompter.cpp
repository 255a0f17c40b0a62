/*
 * Shows each prompt as a modal QMessageBox over the given parent and turns the button pressed into
 * the value each method returns.
 */
#include "app/message_prompter.h"

#include <QMessageBox>
#include <QPushButton>

namespace quorvex::ui {

void MessagePrompter::inform(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box.exec();
}

bool MessagePrompter::ask(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    // No is the default, so pressing Enter never answers Yes.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

int MessagePrompter::choose(QWidget* parent, const QString& title, const QString& text,
                            const QStringList& buttons) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    QList<QAbstractButton*> added;
    for (const QString& label : buttons) {
        // Every button gets the same role, so the answer comes from its position in the list.
        added << box.addButton(label, QMessageBox::AcceptRole);
    }
    if (!added.isEmpty()) {
        box.setDefaultButton(qobject_cast<QPushButton*>(added.front()));
    }
    box.exec();
    // A close that presses none of the listed buttons gives indexOf's -1.
    return static_cast<int>(added.indexOf(box.clickedButton()));
}

} // namespace quorvex::ui
