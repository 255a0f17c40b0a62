// Where the Help button finds the manual.

#include "pages/manual_locator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quorvex::ui {
namespace {

// Creates any missing parent folders, then an empty file. The file closes when the QFile goes out
// of scope. A failed open stops only this helper, not the calling test.
void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

// Each test gets a fresh temporary root, so layouts from one test never leak into another.
class ManualLocatorTest : public ::testing::Test {
protected:
    QString path(const QString& relative) const { return QDir(root.path()).filePath(relative); }
    QTemporaryDir root;
};

TEST_F(ManualLocatorTest, NoManualAnywhereGivesNothing) {
    QDir().mkpath(path("bin"));
    // With neither folder holding a manual, find returns an empty string.
    EXPECT_TRUE(ManualLocator(path("bin")).find().isEmpty());
}

TEST_F(ManualLocatorTest, InstalledUnderThePrefixDocumentationFolder) {
    touch(path("share/doc/Quorvex/manual.html"));
    QDir().mkpath(path("bin"));
    EXPECT_EQ(ManualLocator(path("bin")).find(), path("share/doc/Quorvex/manual.html"));
}

TEST_F(ManualLocatorTest, NextToTheProgramComesFirst) {
    touch(path("share/doc/Quorvex/manual.html"));
    touch(path("bin/manual.html"));
    // Both copies exist here, so the copy in the program's own folder must win over the prefix's
    // share/doc copy.
    EXPECT_EQ(ManualLocator(path("bin")).find(), path("bin/manual.html"));
}

TEST_F(ManualLocatorTest, ABuildTreeFindsTheSourceTreesManual) {
    touch(path("source/doc/manual.html"));
    QDir().mkpath(path("source/build/dev"));
    QFile cache(path("source/build/dev/CMakeCache.txt"));
    ASSERT_TRUE(cache.open(QIODevice::WriteOnly | QIODevice::Text));
    // The cache names the source folder as CMAKE_HOME_DIRECTORY; from the build folder, find is
    // expected to reach source/doc/manual.html through it.
    cache.write(("CMAKE_BUILD_TYPE:STRING=Debug\nCMAKE_HOME_DIRECTORY:INTERNAL=" +
                 path("source").toUtf8() + "\n"));
    cache.close();
    EXPECT_EQ(ManualLocator(path("source/build/dev")).find(), path("source/doc/manual.html"));
}

// This check uses no fixture: it looks in the real source tree, whose path is pasted into the
// literal at compile time.
TEST(ManualLocator, TheProjectShipsItsManual) {
    EXPECT_TRUE(QFile::exists(QStringLiteral(QUORVEX_SOURCE_DIR "/doc/manual.html")));
}

} // namespace
} // namespace quorvex::ui
