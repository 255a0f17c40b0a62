#pragma once
// Answers the program's message boxes without a modal loop and remembers them.

#include <QString>
#include <QStringList>
#include <deque>

#include "app/message_prompter.h"

namespace quorvex::ui::testing {

struct PromptRecord {
    QString title;
    QString text;
    bool question = false;
};

class RecordingPrompter : public MessagePrompter {
public:
    void inform(QWidget*, const QString& title, const QString& text) override {
        m_records.push_back({title, text, false});
    }
    bool ask(QWidget*, const QString& title, const QString& text) override {
        m_records.push_back({title, text, true});
        if (m_answers.empty()) {
            return m_defaultAnswer;
        }
        const bool answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }

    // Answers for the next questions, in order; afterwards the default.
    void queueAnswer(bool yes) { m_answers.push_back(yes); }
    void setDefaultAnswer(bool yes) { m_defaultAnswer = yes; }

    const std::deque<PromptRecord>& records() const { return m_records; }
    QStringList texts() const {
        QStringList out;
        for (const auto& r : m_records) {
            out << r.text;
        }
        return out;
    }
    void clear() { m_records.clear(); }

private:
    std::deque<PromptRecord> m_records;
    std::deque<bool> m_answers;
    bool m_defaultAnswer = false;
};

} // namespace quorvex::ui::testing
