// Settings, log and NTS files in folders that another local user can write:
// no takeover through planted links, folders or files, nothing waits on a
// FIFO, new files follow the umask and new folders are private.

#include "config/folder_lock.h"
#include "config/printable_text.h"
#include "config/settings_store.h"
#include "config/trusted_path.h"
#include "engine/nts/nts_cookie_store.h"
#include "eventlog/log_file.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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

    // Runs step in a child process that a 5 s alarm ends, so that a step
    // waiting on a FIFO fails the test instead of hanging it. Returns the
    // child's exit status: step's own, 128 + the signal, or -1.
    static int bounded(const std::function<int()>& step) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::alarm(5);
            ::_exit(step());
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status)     ? WEXITSTATUS(status)
               : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                     : -1;
    }

    fs::path m_folder;
};

constexpr const char* Exchange = "nts.example:4460";

// A cookie file as NtsCookieStore writes it, naming a server of the writer's choosing.
std::string cookieFile(const std::string& server) {
    const std::string key(64, 'a');
    return std::string("quorvex-nts 1 ") + Exchange + "\nserver " + server + "\nport 123\nc2s " +
           key + "\ns2c " + key + "\ncookie 0102030405060708\n";
}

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

TEST_F(FileSafetyTest, WhatAnotherUserPlantsInASharedFolderSteersNothing) {
    // A folder everybody may write, like /tmp, beside root's own private one.
    fs::permissions(m_folder,
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const fs::path shared = m_folder / "shared";
    const fs::path own = m_folder / "own";
    fs::create_directories(shared);
    fs::create_directories(own / "nts");
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    std::ofstream(own / "quorvex.ini") << "[Index]\nNServers=0\n";
    // The planted keys are well formed: the same file of root's own is used.
    const nts::NtsCookieStore ownKeys(own / "nts", "time", Exchange);
    std::ofstream(ownKeys.path()) << cookieFile("root.example");
    ASSERT_TRUE(ownKeys.load());

    const bool planted = asNobody([&] {
        // A link one folder up, an NTS folder with keys naming the planter's
        // server, and a settings file made before root's first save.
        ::symlink(own.c_str(), (shared / "up").c_str());
        ::mkdir((shared / "nts").c_str(), 0777);
        std::ofstream(nts::NtsCookieStore(shared / "nts", "time", Exchange).path())
            << cookieFile("evil.example");
        ::umask(0);
        std::ofstream(shared / "planted.ini") << "[Index]\nNServers=0\n";
    });
    if (!planted)
        GTEST_SKIP() << "cannot switch to another user here";

    // Root's settings are neither read nor edited through the planted link.
    std::string content;
    std::string reason;
    EXPECT_EQ(readTrustedFile(shared / "up" / "quorvex.ini", content, &reason), EPERM);
    EXPECT_EQ(reason, "the symbolic link " + (shared / "up").string() +
                          " belongs to another user (uid 65534)");
    const auto linked = SettingsStore(shared / "up" / "quorvex.ini").write([](IniDocument& doc) {
        doc.writeInt("Index", "NServers", 7);
    });
    ASSERT_TRUE(linked);
    EXPECT_NE(linked->find("belongs to another user"), std::string::npos) << *linked;
    EXPECT_EQ(contents(own / "quorvex.ini"), "[Index]\nNServers=0\n");
    EXPECT_TRUE(LogFile(shared / "up" / "quorvex.log").write({"x"}));
    EXPECT_FALSE(fs::exists(own / "quorvex.log"));

    // The planted keys are not used, and root's keys do not go into that folder.
    const nts::NtsCookieStore plantedKeys(shared / "nts", "time", Exchange);
    EXPECT_FALSE(plantedKeys.load());
    nts::NtsKeys keys = *ownKeys.load();
    EXPECT_FALSE(plantedKeys.save(keys));
    EXPECT_EQ(contents(plantedKeys.path()), cookieFile("evil.example"));

    // Root's save over a file that the other user made first: refused, and
    // the file stays as it was (the other user's, writable by everybody).
    const auto takeover = SettingsStore(shared / "planted.ini").write([](IniDocument& doc) {
        doc.writeInt("Index", "NServers", 1);
    });
    ASSERT_TRUE(takeover);
    EXPECT_EQ(*takeover, (shared / "planted.ini").string() +
                             ": it belongs to another user (uid 65534) and " + shared.string() +
                             " is open to others");
    struct stat info {};
    ASSERT_EQ(::stat((shared / "planted.ini").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, Nobody);
    EXPECT_EQ(contents(shared / "planted.ini"), "[Index]\nNServers=0\n");
    // Root's own file in the shared folder, kept by the sticky bit, is fine.
    EXPECT_FALSE(SettingsStore(shared / "root.ini").write([](IniDocument& doc) {
        doc.writeInt("Index", "NServers", 1);
    }));
}

TEST_F(FileSafetyTest, AFifoOrSocketInPlaceOfAFileIsRefusedAtOnce) {
    const fs::path settings = m_folder / "quorvex.ini";
    const fs::path log = m_folder / "quorvex.log";
    const nts::NtsCookieStore keys(m_folder / "nts", "time", Exchange);
    fs::create_directories(m_folder / "nts");
    ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(keys.path().c_str(), 0600), 0);
    const fs::path socketPath = m_folder / "socket.ini";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    // Each step in a child that an alarm ends: before, every one of them
    // waited for a writer that never came.
    EXPECT_EQ(bounded([&] {
                  std::string content;
                  std::string reason;
                  return readTrustedFile(settings, content, &reason) == EPERM &&
                                 reason == "it is a FIFO, not a regular file"
                             ? 0
                             : 1;
              }),
              0);
    EXPECT_EQ(bounded([&] {
                  const auto error = SettingsStore(settings).write(
                      [](IniDocument& doc) { doc.writeInt("a", "b", 1); });
                  return error == settings.string() + ": it is a FIFO, not a regular file" ? 0 : 1;
              }),
              0);
    EXPECT_EQ(bounded([&] {
                  std::string reason;
                  const bool read = LogFile(log).read([](std::string_view) { return true; },
                                                      LogFile::DefaultMaxLineLength, &reason);
                  const auto written = LogFile(log).write({"x"});
                  return !read && reason == "it is a FIFO, not a regular file" && written ? 0 : 1;
              }),
              0);
    EXPECT_EQ(bounded([&] { return keys.load() ? 1 : 0; }), 0);
    EXPECT_EQ(bounded([&] {
                  std::string content;
                  std::string reason;
                  return readTrustedFile(socketPath, content, &reason) == EPERM &&
                                 reason == "it is a socket, not a regular file"
                             ? 0
                             : 1;
              }),
              0);
    ::close(listener);
}

TEST_F(FileSafetyTest, FoldersItMakesArePrivateAndTheLockIsNoOneElses) {
    // New folders on the way to the settings, log and NTS files are 0700,
    // whatever the umask.
    const mode_t old = ::umask(0);
    const auto saved =
        SettingsStore(m_folder / "config" / "quorvex" / "quorvex.ini").write([](IniDocument& doc) {
            doc.writeInt("a", "b", 1);
        });
    ::umask(old);
    ASSERT_FALSE(saved) << *saved;
    EXPECT_FALSE(LogFile(m_folder / "state" / "quorvex.log").write({"x"}));
    nts::NtsKeys keys;
    keys.clientToServer.assign(32, std::byte{1});
    keys.serverToClient.assign(32, std::byte{2});
    keys.cookies.push_back(std::vector<std::byte>(8, std::byte{3}));
    const nts::NtsCookieStore store(m_folder / "state" / "nts", "time", Exchange);
    ASSERT_TRUE(store.save(keys));
    for (const fs::path& folder : {m_folder / "config", m_folder / "config" / "quorvex",
                                   m_folder / "state", m_folder / "state" / "nts"}) {
        struct stat info {};
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0700u) << folder;
    }
    struct stat info {};
    ASSERT_EQ(::stat(store.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // The lock is a file that only its owner can open.
    ASSERT_EQ(::stat((m_folder / "config" / "quorvex" / ".quorvex.lock").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    // In a folder that everybody may write (and that has no sticky bit), a
    // file another user left is refused, and their lock file is none of ours.
    fs::permissions(m_folder,
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const fs::path open = m_folder / "open";
    fs::create_directories(open);
    fs::permissions(open, fs::perms::all);
    const std::string ownLock = ".quorvex-" + std::to_string(::geteuid()) + ".lock";
    if (!asNobody([&] {
            std::ofstream(open / "quorvex.ini") << "[Index]\n";
            ::mkfifo((open / ".quorvex.lock").c_str(), 0666);
            ::mkfifo((open / ownLock).c_str(), 0666);
        }))
        GTEST_SKIP() << "cannot switch to another user here";
    std::string content;
    EXPECT_EQ(readTrustedFile(open / "quorvex.ini", content), EPERM);
    const auto blocked =
        SettingsStore(open / "mine.ini").write([](IniDocument& doc) { doc.writeInt("a", "b", 1); });
    ASSERT_TRUE(blocked);
    EXPECT_NE(blocked->find("cannot use the lock"), std::string::npos) << *blocked;
    EXPECT_EQ(FolderLock::fileName(TrustedPath::resolve(open / "mine.ini")), ownLock);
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
