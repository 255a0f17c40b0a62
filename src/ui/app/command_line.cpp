#include "app/command_line.h"

namespace quorvex::ui {

namespace {

// The toolkit's switches that take a value, and those that do not; both are
// accepted with one or two dashes.
const QStringList ToolkitWithValue = {QStringLiteral("platform"),
                                      QStringLiteral("platformpluginpath"),
                                      QStringLiteral("platformtheme"),
                                      QStringLiteral("plugin"),
                                      QStringLiteral("qwindowgeometry"),
                                      QStringLiteral("qwindowicon"),
                                      QStringLiteral("qwindowtitle"),
                                      QStringLiteral("style"),
                                      QStringLiteral("stylesheet"),
                                      QStringLiteral("session"),
                                      QStringLiteral("display"),
                                      QStringLiteral("geometry"),
                                      QStringLiteral("name"),
                                      QStringLiteral("title")};
const QStringList ToolkitFlags = {QStringLiteral("reverse"), QStringLiteral("widgetcount"),
                                  QStringLiteral("nograb"), QStringLiteral("dograb"),
                                  QStringLiteral("sync")};

} // namespace

CommandLine CommandLine::parse(const QStringList& arguments) {
    CommandLine line;
    const auto fail = [&line](const QString& message) {
        if (line.error.isEmpty()) {
            line.error = message;
        }
    };
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const auto value = [&](const QString& option) -> QString {
            if (i + 1 >= arguments.size()) {
                fail(QStringLiteral("option %1 needs a value").arg(option));
                return {};
            }
            return arguments[++i];
        };
        if (argument == QLatin1String("--settings")) {
            line.settingsPath = value(argument);
        } else if (argument.startsWith(QLatin1String("--settings="))) {
            line.settingsPath = argument.mid(11);
        } else if (argument == QLatin1String("--log")) {
            line.logPath = value(argument);
        } else if (argument.startsWith(QLatin1String("--log="))) {
            line.logPath = argument.mid(6);
        } else if (argument == QLatin1String("--dry-run")) {
            line.dryRun = true;
        } else if (argument == QLatin1String("--minimized")) {
            line.minimised = true;
        } else if (argument == QLatin1String("--no-splash")) {
            line.showSplash = false;
        } else if (argument == QLatin1String("--version")) {
            line.showVersion = true;
        } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            line.showHelp = true;
        } else if (argument.size() > 1 && (argument.startsWith(QLatin1Char('-')) ||
                                           argument.startsWith(QLatin1Char('/')))) {
            QString word = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
            const qsizetype equals = word.indexOf(QLatin1Char('='));
            const QString name = equals >= 0 ? word.left(equals) : word;
            if (word.compare(QLatin1String("Embedding"), Qt::CaseInsensitive) == 0 ||
                word.compare(QLatin1String("Automation"), Qt::CaseInsensitive) == 0) {
                line.showSplash = false;
            } else if (argument.startsWith(QLatin1Char('/'))) {
                // An absolute path, not a switch.
                if (line.documentPath.isEmpty()) {
                    line.documentPath = argument;
                } else {
                    fail(QStringLiteral("more than one file given: %1").arg(argument));
                }
            } else if (ToolkitWithValue.contains(name)) {
                if (equals < 0) {
                    value(argument);
                }
            } else if (!ToolkitFlags.contains(word)) {
                fail(QStringLiteral("unknown option %1").arg(argument));
            }
        } else if (line.documentPath.isEmpty()) {
            line.documentPath = argument;
        } else {
            fail(QStringLiteral("more than one file given: %1").arg(argument));
        }
    }
    return line;
}

QString CommandLine::usage(const QString& program) {
    return QStringLiteral(
               "Usage: %1 [options]\n"
               "Keeps this computer's clock in step with network time servers.\n"
               "\n"
               "Options:\n"
               "  --settings FILE  settings file (default: ~/.config/quorvex/quorvex.ini)\n"
               "  --log FILE       event log file (default: ~/.local/state/quorvex/quorvex.log)\n"
               "  --dry-run        never set the clock; show the corrected time instead\n"
               "                   (stored statistics and counters stay as they are)\n"
               "  --minimized      start in the notification area (for autostart)\n"
               "  --no-splash      do not show the start-up picture\n"
               "  --version        print the version and exit\n"
               "  --help           print this help and exit\n")
        .arg(program);
}

} // namespace quorvex::ui
