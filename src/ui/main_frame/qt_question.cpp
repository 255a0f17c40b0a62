#include "main_frame/qt_question.h"

#include <QMessageBox>
#include <QPushButton>

namespace quorvex::ui {

// One question on screen; destroying it closes the box without an answer.
class QtQuestion::BoxPending : public Question::Pending {
public:
    explicit BoxPending(QMessageBox* box) : m_box(box) {}
    ~BoxPending() override {
        if (QMessageBox* box = m_box.data()) {
            box->disconnect();
            box->close();
            box->deleteLater();
        }
    }

private:
    QPointer<QMessageBox> m_box;
};

QtQuestion::QtQuestion(QObject* parent) : QObject(parent) {}

void QtQuestion::setDialogParent(QWidget* parent) {
    m_dialogParent = parent;
}

QWidget* QtQuestion::boxParent() const {
    QWidget* parent = m_dialogParent.data();
    return parent && parent->isVisible() ? parent : nullptr;
}

std::unique_ptr<Question::Pending> QtQuestion::ask(const std::string& title,
                                                   const std::string& text,
                                                   const std::string& detail, Done done) {
    auto* box = new QMessageBox(QMessageBox::Question, QString::fromStdString(title),
                                QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No,
                                boxParent());
    box->setObjectName(QStringLiteral("largeDriftQuestion"));
    box->setInformativeText(QString::fromStdString(detail));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Nothing else in the program may start while the engine waits for the answer.
    box->setWindowModality(Qt::ApplicationModal);
    connect(box, &QMessageBox::finished, box, [box, done = std::move(done)](int) {
        const bool yes = box->clickedButton() == box->button(QMessageBox::Yes);
        // The handler may withdraw the question, which deletes the box later.
        const auto handler = done;
        handler(yes ? Answer::Yes : Answer::No);
    });
    box->show();
    return std::make_unique<BoxPending>(box);
}

} // namespace quorvex::ui
