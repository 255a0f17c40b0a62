#pragma once
// Starting the program at login: the XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/quorvex.desktop) that the desktop reads when a
// session starts. The program starts from it in the tray (--minimized).
// Whether the entry exists is the switch; nothing else records it. The file
// is reached and checked as TrustedPath reaches every file of the program.

#include <QString>
#include <optional>

namespace quorvex {
class ProcessEnvironment;
}

namespace quorvex::ui {

class AutostartEntry {
public:
    // path: the entry's file; program: the absolute path of the program it starts.
    AutostartEntry(QString path, QString program);

    // The entry in the user's autostart folder ($XDG_CONFIG_HOME, by default ~/.config).
    static QString defaultPath(const ProcessEnvironment& environment);

    const QString& path() const { return m_path; }
    bool exists() const;
    // Writes the entry atomically (a temporary file renamed over it), creating
    // the folder (0700). Returns the reason, naming the file, when it could
    // not, nothing on success.
    std::optional<QString> enable() const;
    // Removes the entry; an entry already gone is no failure.
    std::optional<QString> disable() const;

    // The text of the entry.
    QString contents() const;

private:
    QString m_path;
    QString m_program;
};

} // namespace quorvex::ui
