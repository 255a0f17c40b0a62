#include "app/c_time_sync_app.h"
#include "app/command_line.h"
#include "app/ui_translations.h"
#include "platform/clock_capability.h"
#include "platform/process_environment.h"
#include "quorvex_version.h"

#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <string>

using quorvex::ui::CommandLine;
using quorvex::ui::CTimeSyncApp;

int main(int argc, char** argv) {
    // Read before the toolkit starts, so that --help and --version work without a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    const CommandLine commandLine = CommandLine::parse(arguments);
    if (!commandLine.error.isEmpty()) {
        std::fprintf(stderr, "quorvex: %s\nTry 'quorvex --help'.\n", qPrintable(commandLine.error));
        return 2;
    }
    if (commandLine.showHelp) {
        std::fputs(qPrintable(CommandLine::usage(QStringLiteral("quorvex"))), stdout);
        return 0;
    }
    if (commandLine.showVersion) {
        std::printf("quorvex %s\n", QUORVEX_VERSION_STRING);
        return 0;
    }

    // Before the toolkit loads any plug-in: with a file capability, a user
    // outside the group quorvex goes the way any user goes (the system's time
    // service), and the environment chooses no file or bus.
    const quorvex::ProcessEnvironment environment = quorvex::ProcessEnvironment::current();
    if (!environment.mayChooseWhatSetsTheClock()) {
        if (const std::string error = quorvex::dropClockCapability(); !error.empty()) {
            std::fprintf(stderr, "quorvex: cannot give up the right to set the clock: %s\n",
                         error.c_str());
            return 1;
        }
    }

    // The toolkit would abort without a word of help; say what is missing instead.
    const bool platformChosen = qEnvironmentVariableIsSet("QT_QPA_PLATFORM") ||
                                arguments.contains(QStringLiteral("-platform")) ||
                                arguments.contains(QStringLiteral("--platform"));
    if (!platformChosen && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "quorvex: no display to show the window on (DISPLAY is not set)\n");
        return 1;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quorvex"));
    QApplication::setApplicationVersion(QStringLiteral(QUORVEX_VERSION_STRING));
    // The application's id is its desktop entry's name, so that docks and
    // compositors (Wayland's app_id) match the window to its entry and icon.
    QApplication::setDesktopFileName(QStringLiteral("example.velmarin.Quorvex"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/quorvex.svg")));
    // The user's language (LANGUAGE, LC_MESSAGES), before any window is made.
    quorvex::ui::UiTranslations translations;
    translations.install(QLocale::system());

    CTimeSyncApp shell(commandLine, {}, environment);
    if (!shell.start()) {
        return 1;
    }
    return shell.exec();
}
