#include "main_frame/qt_question.h"

#include <QMessageBox>
#include <QMetaObject>
#include <QThread>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace quorvex::ui {

// One question in flight, shared by the asking thread and the box.
struct QtQuestion::Pending {
    QString title;
    QString text;
    QString detail;
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<Answer> answer; // set once, by the box or by the withdrawal
    QPointer<QMessageBox> box;    // user-interface thread only
};

QtQuestion::QtQuestion(QObject* parent) : QObject(parent) {}

void QtQuestion::setDialogParent(QWidget* parent) {
    m_dialogParent = parent;
}

QWidget* QtQuestion::boxParent() const {
    QWidget* parent = m_dialogParent.data();
    return parent && parent->isVisible() ? parent : nullptr;
}

Answer QtQuestion::ask(const std::string& title, const std::string& text, std::stop_token stop) {
    return askWithDetail(title, text, {}, std::move(stop));
}

Answer QtQuestion::askWithDetail(const std::string& title, const std::string& text,
                                 const std::string& detail, std::stop_token stop) {
    auto pending = std::make_shared<Pending>();
    pending->title = QString::fromStdString(title);
    pending->text = QString::fromStdString(text);
    pending->detail = QString::fromStdString(detail);

    if (QThread::currentThread() == thread()) {
        QMessageBox box(QMessageBox::Question, pending->title, pending->text,
                        QMessageBox::Yes | QMessageBox::No, boxParent());
        box.setInformativeText(pending->detail);
        return box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
    }

    QMetaObject::invokeMethod(
        this, [this, pending] { show(pending); }, Qt::QueuedConnection);

    // Registered before the wait takes the mutex: a stop requested already runs
    // the callback right here.
    const std::stop_callback withdraw(stop, [pending] {
        std::lock_guard lock(pending->mutex);
        if (!pending->answer) {
            pending->answer = Answer::Withdrawn;
        }
        pending->answered.notify_all();
    });
    Answer answer;
    {
        std::unique_lock lock(pending->mutex);
        pending->answered.wait(lock, [&pending] { return pending->answer.has_value(); });
        answer = *pending->answer;
    }
    if (answer == Answer::Withdrawn) {
        // Close the box (or keep it from opening) without an answer taking effect.
        QMetaObject::invokeMethod(
            this,
            [pending] {
                if (QMessageBox* box = pending->box.data()) {
                    box->disconnect();
                    box->close();
                    box->deleteLater();
                }
            },
            Qt::QueuedConnection);
    }
    return answer;
}

void QtQuestion::show(const std::shared_ptr<Pending>& pending) {
    {
        std::lock_guard lock(pending->mutex);
        if (pending->answer) {
            return; // withdrawn before it could be shown
        }
    }
    auto* box = new QMessageBox(QMessageBox::Question, pending->title, pending->text,
                                QMessageBox::Yes | QMessageBox::No, boxParent());
    box->setObjectName(QStringLiteral("largeDriftQuestion"));
    box->setInformativeText(pending->detail);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Nothing else in the program may start while the engine waits for the answer.
    box->setWindowModality(Qt::ApplicationModal);
    pending->box = box;
    connect(box, &QMessageBox::finished, box, [pending, box](int) {
        const bool yes = box->clickedButton() == box->button(QMessageBox::Yes);
        std::lock_guard lock(pending->mutex);
        if (!pending->answer) {
            pending->answer = yes ? Answer::Yes : Answer::No;
        }
        pending->answered.notify_all();
    });
    box->show();
}

} // namespace quorvex::ui
