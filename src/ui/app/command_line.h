#pragma once
// The program's command line. The toolkit's own switches (-platform, -style,
// -display and the like) are let through for the toolkit; anything else
// unknown is an error.

#include <QString>
#include <QStringList>
#include <optional>

namespace quorvex::ui {

struct CommandLine {
    QString settingsPath; // empty: the default place
    QString logPath;      // empty: the default place
    QString documentPath; // a file named on the command line; opened, never read
    bool dryRun = false;
    bool minimised = false;
    bool showSplash = true; // off with --no-splash, "Embedding" or "Automation"
    bool showVersion = false;
    bool showHelp = false;
    QString error; // not empty when the command line is not usable

    // arguments[0] is the program.
    static CommandLine parse(const QStringList& arguments);
    static QString usage(const QString& program);
};

} // namespace quorvex::ui
