/*
 * Checks CommandLine::parse on whole argument lists: the program's own options, the embedding and
 * automation words that switch the splash off, and which words are refused as errors, passed
 * through as toolkit options, or taken as the one document path. Every case goes through the local
 * parse helper.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace quorvex::ui {
namespace {

// The cases list only the arguments; the program's name is put in front so that each list reads
// like a full command line whose first word is the program.
CommandLine parse(QStringList arguments) {
    arguments.prepend(QStringLiteral("quorvex"));
    return CommandLine::parse(arguments);
}

TEST(CommandLine, ReadsTheProgramsOptions) {
    const CommandLine line = parse({"--settings", "/tmp/a.ini", "--log=/tmp/a.log", "--dry-run",
                                    "--minimized", "--no-splash"});
    EXPECT_TRUE(line.error.isEmpty()) << line.error.toStdString();
    EXPECT_EQ(line.settingsPath, QStringLiteral("/tmp/a.ini"));
    EXPECT_EQ(line.logPath, QStringLiteral("/tmp/a.log"));
    EXPECT_TRUE(line.dryRun);
    EXPECT_TRUE(line.minimised);
    EXPECT_FALSE(line.showSplash);
    EXPECT_TRUE(line.documentPath.isEmpty());

    const CommandLine plain = parse({});
    EXPECT_TRUE(plain.showSplash);
    EXPECT_FALSE(plain.dryRun);
    EXPECT_TRUE(parse({"--version"}).showVersion);
    EXPECT_TRUE(parse({"--help"}).showHelp);
}

TEST(CommandLine, EmbeddingAndAutomationSwitchTheSplashOff) {
    // Case does not matter, and both the slash and the dash form are accepted.
    for (const char* word : {"/Embedding", "-embedding", "/AUTOMATION", "-Automation"}) {
        const CommandLine line = parse({word});
        EXPECT_TRUE(line.error.isEmpty()) << word;
        EXPECT_FALSE(line.showSplash) << word;
        EXPECT_TRUE(line.documentPath.isEmpty()) << word;
    }
    // A longer word is not the switch, so the splash stays on.
    EXPECT_TRUE(parse({"/Embeddings"}).showSplash);
}

TEST(CommandLine, RefusesUnknownOptionsButLetsTheToolkitsThrough) {
    EXPECT_FALSE(parse({"--bogus"}).error.isEmpty());
    EXPECT_FALSE(parse({"-x"}).error.isEmpty());
    EXPECT_FALSE(parse({"--settings"}).error.isEmpty()) << "a value is missing";
    // Only one document path is taken, so a second plain word is an error.
    EXPECT_FALSE(parse({"a.txt", "b.txt"}).error.isEmpty());

    // Toolkit options pass without error, and the value "offscreen" after -platform is not taken
    // for a document.
    const CommandLine toolkit = parse({"-platform", "offscreen", "--style=Fusion", "-reverse"});
    EXPECT_TRUE(toolkit.error.isEmpty()) << toolkit.error.toStdString();
    EXPECT_TRUE(toolkit.documentPath.isEmpty());
    EXPECT_EQ(parse({"notes.txt"}).documentPath, QStringLiteral("notes.txt"));
}

} // namespace
} // namespace quorvex::ui
