/*
 * Writes, checks and removes the desktop autostart entry that starts the program at login.
 * defaultPath gives the entry's place under the configuration home, and contents builds its text,
 * quoting the program's path for the Exec key with execArgument. enable and disable replace or
 * delete that file through the TrustedPath helpers and turn a helper's error into a message that
 * names the file. exists reports only whether statFile succeeds, so the file itself is the switch.
 */
#include "app/autostart_entry.h"

#include "config/default_paths.h"
#include "config/file_replacer.h"
#include "config/trusted_path.h"

#include <sys/stat.h>

namespace quorvex::ui {

namespace {

// The Exec key's quoting: an argument with a reserved character goes in
// double quotes, with `"`, `` ` ``, `$` and `\` escaped by a backslash; then
// the value's own escaping doubles every backslash. A "%" is written "%%"
// either way, since a lone one starts a field code.
QString execArgument(const QString& argument) {
    // Any one of these characters makes the argument quoted; an empty argument is quoted too, so
    // it is written as a pair of double quotes.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool quote = argument.isEmpty();
    for (const QChar c : argument) {
        quote = quote || reserved.contains(c);
    }
    QString text = argument;
    // This runs before quoting, so a doubled percent ends up inside the quotes: /opt/my app/q%
    // becomes "/opt/my app/q%%".
    text.replace(QLatin1Char('%'), QStringLiteral("%%"));
    if (quote) {
        QString quoted;
        for (const QChar c : text) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                c == QLatin1Char('\\')) {
                quoted += QLatin1Char('\\');
            }
            quoted += c;
        }
        text = QLatin1Char('"') + quoted + QLatin1Char('"');
    }
    // This also applies to text that was quoted: a\b is quoted and escaped to "a\\b", then every
    // backslash is doubled, giving "a\\\\b" in the file.
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return text;
}

} // namespace

AutostartEntry::AutostartEntry(QString path, QString program)
    : m_path(std::move(path)), m_program(std::move(program)) {}

QString AutostartEntry::defaultPath(const ProcessEnvironment& environment) {
    return QString::fromStdString(
        (configHome(environment) / "autostart" / "quorvex.desktop").string());
}

bool AutostartEntry::exists() const {
    struct stat info {};
    // The stat data itself is thrown away; only whether statFile succeeded counts.
    return TrustedPath::resolve(m_path.toStdString()).statFile(info);
}

QString AutostartEntry::contents() const {
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Velmarin Quorvex\n"
                          "Comment=Keeps the clock in step with network time servers\n"
                          "Icon=quorvex\n"
                          "Exec=%1 --minimized\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(execArgument(m_program));
}

std::optional<QString> AutostartEntry::enable() const {
    const std::string path = m_path.toStdString();
    // Folders::Create lets a missing autostart folder be made before the file is replaced.
    const TrustedPath target = TrustedPath::resolve(path, TrustedPath::Folders::Create);
    if (auto error = replaceFileContent(target, contents().toStdString())) {
        // The helper's reason is prefixed with the entry's path, as in "<path>: <reason>".
        return m_path + QStringLiteral(": ") + QString::fromStdString(*error);
    }
    return std::nullopt;
}

std::optional<QString> AutostartEntry::disable() const {
    // The message has the same shape as enable's.
    if (auto error = removeTrustedFile(m_path.toStdString())) {
        return m_path + QStringLiteral(": ") + QString::fromStdString(*error);
    }
    return std::nullopt;
}

} // namespace quorvex::ui
