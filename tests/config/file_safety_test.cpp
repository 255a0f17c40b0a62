// Settings and log files in a folder that another local user can write: no
// takeover through planted links, new files follow the umask.

#include "config/printable_text.h"
#include "config/settings_store.h"
#include "eventlog/log_file.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvex {
namespace {

namespace fs = std::filesystem;

constexpr uid_t Nobody = 65534;

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class FileSafetyTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quorvex-safety-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(m_folder, ec);
    }
    // Runs step in a child process as the user nobody; false when that is impossible.
    static bool asNobody(const std::function<void()>& step) {
        if (::geteuid() != 0)
            return false;
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::setresgid(Nobody, Nobody, Nobody) != 0 ||
                ::setresuid(Nobody, Nobody, Nobody) != 0)
                ::_exit(3);
            step();
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    fs::path m_folder;
};

TEST_F(FileSafetyTest, LinksPlantedByAnotherUserAreNotFollowedAndRootKeepsItsFile) {
    // A shared folder, as one given with --settings may be.
    fs::permissions(m_folder, fs::perms::all | fs::perms::sticky_bit);
    const fs::path settings = m_folder / "quorvex.ini";
    const fs::path victim = m_folder / "victim";
    std::ofstream(settings) << "[Index]\nNServers=0\n";
    ::chmod(settings.c_str(), 0600);
    std::ofstream(victim) << "root's";
    const bool planted = asNobody([&] {
        ::symlink(victim.c_str(), (m_folder / "link.ini").c_str());
        ::symlink(victim.c_str(), (m_folder / "link.log").c_str());
    });
    if (!planted)
        GTEST_SKIP() << "cannot switch to another user here";

    SettingsStore linked(m_folder / "link.ini");
    const auto error = linked.write([](IniDocument& doc) { doc.writeInt("Update", "X", 1); });
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("belongs to another user"), std::string::npos) << *error;
    EXPECT_TRUE(LogFile(m_folder / "link.log").write({"01-01-2026 00:00:00 x"}).has_value());
    EXPECT_EQ(contents(victim), "root's");

    // Root's own file stays root's and private through a save.
    ASSERT_FALSE(SettingsStore(settings).write(
        [](IniDocument& doc) { doc.writeInt("Index", "NServers", 1); }));
    struct stat info {};
    ASSERT_EQ(::stat(settings.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(FileSafetyTest, RootsSaveGivesTheFileBackToItsOwner) {
    const fs::path settings = m_folder / "quorvex.ini";
    std::ofstream(settings) << "[Index]\n";
    ::chmod(settings.c_str(), 0640);
    if (::geteuid() != 0 || ::chown(settings.c_str(), Nobody, Nobody) != 0)
        GTEST_SKIP() << "not root";
    ASSERT_FALSE(
        SettingsStore(settings).write([](IniDocument& doc) { doc.writeInt("a", "b", 1); }));
    struct stat info {};
    ASSERT_EQ(::stat(settings.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, Nobody);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(FileSafetyTest, NewSettingsAndLogFilesFollowTheUmask) {
    const mode_t old = ::umask(027);
    const auto settingsError = SettingsStore(m_folder / "new.ini").write([](IniDocument& doc) {
        doc.writeInt("a", "b", 1);
    });
    const auto logError = LogFile(m_folder / "new.log").write({"01-01-2026 00:00:00 x"});
    ::umask(old);
    ASSERT_FALSE(settingsError);
    ASSERT_FALSE(logError);
    struct stat info {};
    ASSERT_EQ(::stat((m_folder / "new.ini").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    ASSERT_EQ(::stat((m_folder / "new.log").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(PrintableText, EscapeSequencesAndC1CodesBecomeHarmless) {
    EXPECT_EQ(printableText("a\033[2Jb\033]0;t\007c"), "a?[2Jb?]0;t?c");
    EXPECT_EQ(printableText("x\xc2\x9b"
                            "31m y\x9b"
                            "z"),
              "x?31m y?z");                               // CSI as U+009B and as a byte
    EXPECT_EQ(printableText("Zürich €\t"), "Zürich €\t"); // text and tabs stay
    EXPECT_TRUE(hasControlCharacters("a\tb"));
    EXPECT_TRUE(hasControlCharacters("a\x7f"));
    EXPECT_FALSE(hasControlCharacters("Zürich"));
}

} // namespace
} // namespace quorvex
