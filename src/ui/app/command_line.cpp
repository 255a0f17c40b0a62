/*
 * Turns the program's argument list into a CommandLine and builds its help text. The desktop's
 * Embedding and Automation switches are taken out first, then a parser set up by declare() reads
 * the rest. That parser knows the program's options and the toolkit's switches; the toolkit's
 * switches are hidden from help. usage() sets up the same parser again, so help always matches
 * what parse() accepts. Failures are returned in the error field, never by leaving the program.
 */
#include "app/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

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
// These take no value, so a word after one of them is read as the file argument.
const QStringList ToolkitFlags = {QStringLiteral("reverse"), QStringLiteral("widgetcount"),
                                  QStringLiteral("nograb"), QStringLiteral("dograb"),
                                  QStringLiteral("sync")};

// The program's own options, then the toolkit's; help and usage come from this.
void declare(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        QStringLiteral("Keeps this computer's clock in step with network time servers."));
    // Without this mode, "-platform xcb" would be read as the single letters p, l, a, ... and
    // fail. With it, one dash works like two, so "-settings FILE" works as well.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions({
        {QStringLiteral("settings"),
         QStringLiteral("Settings file (default: ~/.config/quorvex/quorvex.ini)."),
         QStringLiteral("FILE")},
        {QStringLiteral("log"),
         QStringLiteral("Event log file (default: ~/.local/state/quorvex/quorvex.log)."),
         QStringLiteral("FILE")},
        {QStringLiteral("dry-run"),
         QStringLiteral("Never set the clock; show the corrected time instead (stored "
                        "statistics and counters stay as they are).")},
        {QStringLiteral("minimized"),
         QStringLiteral("Start in the notification area (for autostart).")},
        {QStringLiteral("no-splash"), QStringLiteral("Do not show the start-up picture.")},
    });
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("file"),
                                 QStringLiteral("A file handed over by the desktop."),
                                 QStringLiteral("[file]"));
    // These are declared so that parse() does not call them unknown options and fail. Their values
    // are never read here.
    for (const QString& name : ToolkitWithValue) {
        QCommandLineOption option(name, QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const QString& name : ToolkitFlags) {
        QCommandLineOption option(name);
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

// "Embedding" and "Automation" after "-", "--" or "/", in any letter case.
bool isEmbeddingSwitch(const QString& argument) {
    // "--" is tested before "-" because "--Embedding" also starts with "-". Cut by one character,
    // it would become "-Embedding" and not match.
    QString word = argument;
    if (word.startsWith(QLatin1String("--"))) {
        word = word.mid(2);
    } else if (word.startsWith(QLatin1Char('-')) || word.startsWith(QLatin1Char('/'))) {
        word = word.mid(1);
    } else {
        return false;
    }
    // Only the whole word matches: "/embedding" and "-AUTOMATION" count, but "--Embeddings" does
    // not.
    return word.compare(QLatin1String("Embedding"), Qt::CaseInsensitive) == 0 ||
           word.compare(QLatin1String("Automation"), Qt::CaseInsensitive) == 0;
}

} // namespace

CommandLine CommandLine::parse(const QStringList& arguments) {
    CommandLine line;
    // These two are the desktop's, not options: taken out before the parser sees them.
    QStringList rest;
    for (int i = 0; i < arguments.size(); ++i) {
        // i > 0 leaves arguments[0], the program, to pass through even if it looks like a switch.
        if (i > 0 && isEmbeddingSwitch(arguments[i])) {
            line.showSplash = false;
        } else {
            rest << arguments[i];
        }
    }
    QCommandLineParser parser;
    declare(parser);
    // On failure, such as an unknown option or a missing FILE, only error is filled in. Every
    // other field keeps its default.
    if (!parser.parse(rest)) {
        line.error = parser.errorText();
        return line;
    }
    line.settingsPath = parser.value(QStringLiteral("settings"));
    line.logPath = parser.value(QStringLiteral("log"));
    line.dryRun = parser.isSet(QStringLiteral("dry-run"));
    line.minimised = parser.isSet(QStringLiteral("minimized"));
    // The AND keeps the splash off when an Embedding switch has already turned it off.
    line.showSplash = line.showSplash && !parser.isSet(QStringLiteral("no-splash"));
    line.showVersion = parser.isSet(QStringLiteral("version"));
    line.showHelp =
        parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"));
    const QStringList files = parser.positionalArguments();
    // With "a.txt b.txt" the error names "b.txt", and documentPath stays empty.
    if (files.size() > 1) {
        line.error = QStringLiteral("more than one file given: %1").arg(files[1]);
    } else if (!files.isEmpty()) {
        line.documentPath = files.front();
    }
    return line;
}

// Builds its own parser, so it can be called before any application object exists, for example
// after a failed parse().
QString CommandLine::usage(const QString& program) {
    QCommandLineParser parser;
    declare(parser);
    // Without an application object the toolkit does not know the program's name.
    return parser.helpText().replace(QLatin1String("<executable_name>"), program);
}

} // namespace quorvex::ui
