/*
 * Test double for MessagePrompter: every inform, ask and choose call is appended to m_records,
 * while ask and choose take their replies from queues filled in advance.
 */
#pragma once
// Answers the program's message boxes without a modal loop and remembers them.

#include "app/message_prompter.h"

#include <QString>
#include <QStringList>
#include <deque>

namespace quorvex::ui::testing {

struct PromptRecord {
    QString title;
    QString text;
    bool question = false;
    QStringList buttons;
};

class RecordingPrompter : public MessagePrompter {
public:
    void inform(QWidget*, const QString& title, const QString& text) override {
        m_records.push_back({title, text, false, {}});
    }
    // Recorded with question set and no buttons; once the queued answers run out, the default is
    // returned, false until set.
    bool ask(QWidget*, const QString& title, const QString& text) override {
        m_records.push_back({title, text, true, {}});
        if (m_answers.empty()) {
            return m_defaultAnswer;
        }
        const bool answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }

    // Recorded with its buttons; an empty queue returns -1, standing for a closed box.
    int choose(QWidget*, const QString& title, const QString& text,
               const QStringList& buttons) override {
        m_records.push_back({title, text, true, buttons});
        if (m_choices.empty()) {
            return -1;
        }
        const int choice = m_choices.front();
        m_choices.pop_front();
        return choice;
    }

    // The button for the next choices, in order; afterwards none (closed).
    void queueChoice(int button) { m_choices.push_back(button); }
    // Answers for the next questions, in order; afterwards the default.
    void queueAnswer(bool yes) { m_answers.push_back(yes); }
    void setDefaultAnswer(bool yes) { m_defaultAnswer = yes; }

    const std::deque<PromptRecord>& records() const { return m_records; }
    // The texts of all records, in the order the calls were made.
    QStringList texts() const {
        QStringList out;
        for (const auto& r : m_records) {
            out << r.text;
        }
        return out;
    }
    // Only the records are cleared; queued answers and choices stay.
    void clear() { m_records.clear(); }

private:
    std::deque<PromptRecord> m_records;
    std::deque<bool> m_answers;
    std::deque<int> m_choices;
    bool m_defaultAnswer = false;
};

} // namespace quorvex::ui::testing
