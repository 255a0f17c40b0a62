#include "app/autostart_entry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace quorvex::ui {

namespace {

// The Exec key's quoting: an argument with a reserved character goes in
// double quotes, with `"`, `` ` ``, `$` and `\` escaped by a backslash; then
// the value's own escaping doubles every backslash. A "%" is written "%%"
// either way, since a lone one starts a field code.
QString execArgument(const QString& argument) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool quote = argument.isEmpty();
    for (const QChar c : argument) {
        quote = quote || reserved.contains(c);
    }
    QString text = argument;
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
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return text;
}

} // namespace

AutostartEntry::AutostartEntry(QString path, QString program)
    : m_path(std::move(path)), m_program(std::move(program)) {}

QString AutostartEntry::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/quorvex.desktop");
}

bool AutostartEntry::exists() const {
    return QFileInfo::exists(m_path);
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
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath())) {
        return QStringLiteral("the folder %1 could not be created")
            .arg(QFileInfo(m_path).absolutePath());
    }
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        return file.errorString();
    }
    file.write(contents().toUtf8());
    if (!file.commit()) {
        return file.errorString();
    }
    return std::nullopt;
}

std::optional<QString> AutostartEntry::disable() const {
    QFile file(m_path);
    if (!file.exists() || file.remove()) {
        return std::nullopt;
    }
    return file.errorString();
}

} // namespace quorvex::ui
