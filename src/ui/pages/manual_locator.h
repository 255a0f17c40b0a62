#pragma once
// Finds the program's manual (manual.html): next to the program, in the
// installed documentation folder, or, for a program run from its build tree,
// in the source tree's doc folder.

#include <QString>

namespace quorvex::ui {

class ManualLocator {
public:
    static constexpr const char* FileName = "manual.html";

    // programDir: the folder of the running program.
    explicit ManualLocator(QString programDir) : m_programDir(std::move(programDir)) {}

    // The places looked at, in order.
    QStringList candidates() const;
    // The first candidate that exists, empty when none does.
    QString find() const;

private:
    QString m_programDir;
};

} // namespace quorvex::ui
