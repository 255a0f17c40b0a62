/*
 * Checks SettingsStore and the default file paths. A read returns an IniDocument snapshot of the
 * file, or an empty one when the file cannot be read. A write takes a batch lambda and returns an
 * error text only on failure. The tests show the file being read again while the folder's
 * ".quorvex.lock" is held, the lambda applied and the file replaced. Sections written by other
 * copies survive, no temporary file stays, and a linked target keeps its link and permissions.
 * Each test gets its own scratch folder from the fixture.
 */
#include "config/default_paths.h"
#include "config/settings_store.h"
#include "platform/process_environment.h"
#include "support/scratch_folder.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quorvex {
namespace {

namespace fs = std::filesystem;

// m_scratch is declared before m_folder, so it is built first; m_folder's initializer reads its
// path and depends on that order.
class SettingsStoreTest : public ::testing::Test {
protected:
    // Binary mode keeps the bytes exactly as stored, so the expected texts compare "\n" line ends
    // without translation.
    static std::string contents(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    // The temporary stream is flushed and closed at the end of this statement, so the text is on
    // disk before the next line reads or writes it.
    static void put(const fs::path& file, const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
    }

    const quorvex::testing::ScratchFolder m_scratch{"quorvex-store"};
    const fs::path m_folder = m_scratch.path();
};

TEST_F(SettingsStoreTest, AbsentOrUnreadableFileReadsEmpty) {
    EXPECT_EQ(SettingsStore(m_folder / "missing.ini").read().text(), "");
    // A folder where the file should be cannot be read as one.
    fs::create_directory(m_folder / "folder.ini");
    // A file inside makes the folder non-empty, and the next check proves the failed write left it
    // alone.
    put(m_folder / "folder.ini" / "inside", "x");
    SettingsStore unreadable(m_folder / "folder.ini");
    EXPECT_EQ(unreadable.read().text(), "");

    // What cannot be read is not replaced by a file with only the batch's values.
    const auto error = unreadable.write([](IniDocument& doc) { doc.writeInt("a", "b", 1); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, (m_folder / "folder.ini").string() + ": it is a folder, not a regular file");
    EXPECT_EQ(contents(m_folder / "folder.ini" / "inside"), "x");
}

TEST_F(SettingsStoreTest, FirstWriteCreatesTheFolders) {
    const auto file = m_folder / "a" / "b" / "quorvex.ini";
    SettingsStore store(file);
    // gtest evaluates the streamed message only when the assertion fails, so *error is
    // dereferenced only when an error is actually present.
    const auto error = store.write([](IniDocument& doc) { doc.writeInt("Index", "NServers", 0); });
    ASSERT_FALSE(error) << *error;
    EXPECT_EQ(contents(file), "[Index]\nNServers=0\n");
    // The default -1 would show if the value had not been read back.
    EXPECT_EQ(store.read().readInt("Index", "NServers", -1), 0);
    // Nothing but the file and the folder's lock: no temporary file stays behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()),
              2);
}

TEST_F(SettingsStoreTest, BatchKeepsWhatOthersWroteToOtherSections) {
    const auto file = m_folder / "quorvex.ini";
    put(file, "; mine\n[Update]\nSpan=5\n");
    SettingsStore store(file);
    // The snapshot is taken before the other copy writes, so it must not see the Drift section.
    IniDocument stale = store.read();

    // Another running copy saves its section after this one read the file.
    SettingsStore other(file);
    ASSERT_FALSE(other.write([](IniDocument& doc) { doc.writeInt("Drift", "Corrections", 3); }));

    // The result keeps the leading comment, edits Span where it stands and keeps Drift after it,
    // so the batch ran against the file as it is now, not against the stale snapshot.
    ASSERT_FALSE(store.write([](IniDocument& doc) { doc.writeInt("Update", "Span", 6); }));
    EXPECT_EQ(contents(file), "; mine\n[Update]\nSpan=6\n[Drift]\nCorrections=3\n");
    EXPECT_EQ(stale.readInt("Drift", "Corrections", 0), 0); // a read is a snapshot
}

TEST_F(SettingsStoreTest, PlantedTemporaryNamesDoNotStopTheSaveAndLeftoversGo) {
    const auto file = m_folder / "quorvex.ini";
    put(file, "[Index]\nNServers=2\n");
    // What a killed save of an earlier version or of this one left behind,
    // and what somebody planted under the names a save might pick.
    put(m_folder / ("quorvex.ini." + std::to_string(::getpid()) + ".tmp"), "old");
    put(m_folder / "quorvex.ini.Ab3dEf9hIj2L.tmp", "killed");
    // A symlink under the next process id's name must neither be followed nor deleted; the victim
    // file it points to stays "untouched".
    fs::create_symlink(m_folder / "victim",
                       m_folder / ("quorvex.ini." + std::to_string(::getpid() + 1) + ".tmp"));
    // These two files do not match the "quorvex.ini.<name>.tmp" pattern the listing shows being
    // cleared, one because of its prefix, and both remain.
    put(m_folder / "other.ini.Ab3dEf9hIj2L.tmp", "not ours");
    put(m_folder / "quorvex.ini.backup.tmp", "the user's own");
    put(m_folder / "victim", "untouched");

    SettingsStore store(file);
    ASSERT_FALSE(store.write([](IniDocument& doc) { doc.writeInt("Index", "NServers", 0); }));
    EXPECT_EQ(contents(file), "[Index]\nNServers=0\n");
    EXPECT_EQ(contents(m_folder / "victim"), "untouched");
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(m_folder))
        left.insert(entry.path().filename().string());
    // A planted link is no file of ours; it stays, and so does another program's file.
    EXPECT_EQ(left,
              (std::set<std::string>{"quorvex.ini", ".quorvex.lock", "victim",
                                     "other.ini.Ab3dEf9hIj2L.tmp", "quorvex.ini.backup.tmp",
                                     "quorvex.ini." + std::to_string(::getpid() + 1) + ".tmp"}));
}

TEST_F(SettingsStoreTest, FolderThatCannotBeMadeIsReported) {
    // A regular file in place of the parent folder makes creating the folders fail.
    put(m_folder / "plain", "not a folder");
    SettingsStore store(m_folder / "plain" / "quorvex.ini");
    const auto error = store.write([](IniDocument& doc) { doc.writeInt("Index", "NServers", 0); });
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->empty());
    // The failed write must not overwrite or remove the blocking file.
    EXPECT_EQ(contents(m_folder / "plain"), "not a folder");
}

TEST_F(SettingsStoreTest, ReplacedFileKeepsItsPermissionsAndLink) {
    const auto real = m_folder / "real.ini";
    put(real, "[a]\nx=1\n");
    // Mode 0600 is set so the check below can tell kept permissions from the permissions of a
    // freshly created file.
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(real, m_folder / "link.ini");

    SettingsStore store(m_folder / "link.ini");
    ASSERT_FALSE(store.write([](IniDocument& doc) { doc.writeInt("a", "x", 2); }));
    // The link itself must still be a link: the new contents go to its target, real.ini.
    EXPECT_TRUE(fs::is_symlink(m_folder / "link.ini"));
    EXPECT_EQ(contents(real), "[a]\nx=2\n");
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

// Two threads write through one store object, ten values each in their own section; none of the 20
// values may be lost.
TEST_F(SettingsStoreTest, ConcurrentBatchesLoseNothing) {
    SettingsStore store(m_folder / "quorvex.ini");
    auto writer = [&store](const char* section) {
        for (int i = 0; i < 10; ++i)
            EXPECT_FALSE(store.write(
                [&](IniDocument& doc) { doc.writeInt(section, "V" + std::to_string(i), i); }));
    };
    std::thread a(writer, "A");
    std::thread b(writer, "B");
    a.join();
    b.join();
    const auto doc = store.read();
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(doc.readInt("A", "V" + std::to_string(i), -1), i);
        EXPECT_EQ(doc.readInt("B", "V" + std::to_string(i), -1), i);
    }
}

TEST_F(SettingsStoreTest, BatchWaitsForAnotherCopysBatchToFinish) {
    const auto file = m_folder / "quorvex.ini";
    SettingsStore store(file);
    // Another running copy in the middle of its batch holds the folder's lock.
    const int other =
        ::open((m_folder / ".quorvex.lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(other, 0);
    // The exclusive flock is what the store's write must wait on.
    ASSERT_EQ(::flock(other, LOCK_EX), 0);

    std::atomic<bool> done{false};
    std::thread saver([&] {
        EXPECT_FALSE(store.write([](IniDocument& doc) { doc.writeInt("Update", "Span", 6); }));
        done = true;
    });
    // 100 ms leaves the saver time to reach the lock; if it were not waiting, done would already
    // be true.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(done);
    // The other copy's batch lands meanwhile; ours must see it.
    put(file, "[Drift]\nCorrections=3\n");
    ::close(other);
    saver.join();
    // Drift comes first and Update is appended, which proves the saver read the file after taking
    // the lock.
    EXPECT_EQ(contents(file), "[Drift]\nCorrections=3\n[Update]\nSpan=6\n");
}

TEST_F(SettingsStoreTest, EmptyPathHoldsNothingAndWritesNowhere) {
    // An empty path counts as no store: the write reports no error and nothing can be read back.
    SettingsStore store{fs::path{}};
    EXPECT_FALSE(store.write([](IniDocument& doc) { doc.writeInt("a", "b", 1); }));
    EXPECT_FALSE(store.read().hasValue("a", "b"));
}

TEST(DefaultPaths, FollowTheXdgFoldersWithHomeFallbacks) {
    // Absolute XDG folders are used as given, each followed by "quorvex".
    const ProcessEnvironment xdg(
        {{"HOME", "/home/tester"}, {"XDG_CONFIG_HOME", "/cfg"}, {"XDG_STATE_HOME", "/st"}}, {});
    EXPECT_EQ(defaultSettingsPath(xdg), fs::path("/cfg/quorvex/quorvex.ini"));
    EXPECT_EQ(defaultLogPath(xdg), fs::path("/st/quorvex/quorvex.log"));
    const ProcessEnvironment home(
        {{"HOME", "/home/tester"}, {"XDG_STATE_HOME", "relative/is/ignored"}}, {});
    EXPECT_EQ(defaultSettingsPath(home), fs::path("/home/tester/.config/quorvex/quorvex.ini"));
    EXPECT_EQ(defaultLogPath(home), fs::path("/home/tester/.local/state/quorvex/quorvex.log"));
}

} // namespace
} // namespace quorvex
