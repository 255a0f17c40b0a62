// What `cmake --install` puts on the system for the service and the desktop:
// the unit, its NTP-unit entry, its user, the polkit actions and rule and the
// bus policy where the system reads them whatever the prefix, the unit naming
// the installed program, and what a desktop shows of the window. Installed
// into a temporary root (DESTDIR), never into the system.

#include "support/file_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using quorvex::testing::fileText;

// Asks the shell's `command -v`, which exits with 0 only when it finds the program; all its output
// is discarded.
bool onPath(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Installs this build into root; options go to cmake --install ("--prefix /usr").
bool installInto(const fs::path& root, const std::string& options = {}) {
    // DESTDIR puts every installed path under root, so nothing reaches the real system; the log
    // goes inside root so that a failed install can be shown by the test that asserts on it. The
    // options are pasted in unquoted.
    const std::string command = "DESTDIR=" + root.string() + " cmake --install " +
                                QUORVEX_BINARY_DIR + " " + options + " > " +
                                (root / "install.log").string() + " 2>&1";
    return std::system(command.c_str()) == 0;
}

// Each test gets a fresh temporary root with this build installed in it. SetUp only records
// whether the install worked, so each test asserts it itself and prints the install log when it
// did not.
class InstalledFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so the pattern has to be a writable array, not a
        // string literal.
        char pattern[] = "/tmp/quorvex-install-XXXXXX";
        m_root = ::mkdtemp(pattern);
        m_installed = installInto(m_root);
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload reports a failed removal instead of throwing from TearDown.
        fs::remove_all(m_root, ignored);
    }
    fs::path inRoot(const std::string& path) const { return inRoot(m_root, path); }
    // relative_path drops the leading "/": "/usr/lib/systemd/system" becomes
    // root/usr/lib/systemd/system. Appending the absolute path as it stands would replace root
    // instead of extending it.
    static fs::path inRoot(const fs::path& root, const std::string& path) {
        return root / fs::path(path).relative_path();
    }

    fs::path m_root;
    bool m_installed = false;
};

TEST_F(InstalledFiles, TheServiceUnitNamesTheInstalledProgramAndPassesSystemdsChecks) {
    ASSERT_TRUE(m_installed) << fileText(m_root / "install.log");
    const fs::path unit = inRoot(QUORVEX_SYSTEMD_UNIT_DIR) / "quorvex-sync.service";
    const std::string text = fileText(unit);
    ASSERT_FALSE(text.empty()) << unit;
    // The leading "\n" in the search below anchors ExecStart= at the start of a line, and the
    // trailing space requires arguments after the program path.
    const std::string execStart =
        "ExecStart=" + std::string(QUORVEX_INSTALL_FULL_BINDIR) + "/quorvex-sync --service ";
    EXPECT_NE(text.find("\n" + execStart), std::string::npos) << text;
    EXPECT_NE(text.find("\nType=notify\n"), std::string::npos);
    EXPECT_NE(text.find("\nAmbientCapabilities=CAP_SYS_TIME\n"), std::string::npos);
    EXPECT_NE(text.find("\nCapabilityBoundingSet=CAP_SYS_TIME\n"), std::string::npos);
    EXPECT_NE(text.find("\nStateDirectory=quorvex\n"), std::string::npos);
    EXPECT_NE(text.find("--settings /var/lib/quorvex/"), std::string::npos);
    // NTS keys, drift history and frequency in the state folder, not beside the log.
    EXPECT_NE(text.find(" --state /var/lib/quorvex\n"), std::string::npos);
    // A user the system bus can resolve, and one timedated can enable.
    EXPECT_NE(text.find("\nUser=quorvex-sync\n"), std::string::npos);
    // With no DynamicUser= in the text, the fixed User= above is the one the unit runs as.
    EXPECT_EQ(text.find("DynamicUser="), std::string::npos);
    EXPECT_NE(text.find("\n[Install]\nWantedBy=multi-user.target\n"), std::string::npos);
    EXPECT_NE(text.find("\nConflicts=systemd-timesyncd.service "), std::string::npos);

    // The skip comes after the text checks, so those still count when systemd-analyze is missing.
    if (!onPath("systemd-analyze")) {
        GTEST_SKIP() << "systemd-analyze is not installed: verify and security not run";
    }
    // verify wants the program that ExecStart names: the one in the temporary root.
    const fs::path checked = m_root / "quorvex-sync.service";
    // A copy of the unit with ExecStart pointing at the program inside the temporary root, written
    // at the top of that root; the installed unit stays unchanged.
    std::string pointed = text;
    pointed.replace(pointed.find(execStart), execStart.size(),
                    "ExecStart=" + inRoot(QUORVEX_INSTALL_FULL_BINDIR).string() +
                        "/quorvex-sync --service ");
    std::ofstream(checked) << pointed;
    const fs::path report = m_root / "analyze.txt";
    // It also looks up the unit's Documentation= page: the one installed here.
    const std::string manPath =
        "MANPATH=" + (inRoot(QUORVEX_INSTALL_FULL_DATADIR) / "man").string();
    // verify must exit with 0; on failure its full report is printed.
    EXPECT_EQ(std::system((manPath + " systemd-analyze verify " + checked.string() + " > " +
                           report.string() + " 2>&1")
                              .c_str()),
              0)
        << fileText(report);

    // The exposure systemd gives the unit's hardening: 3.0 or better.
    ASSERT_EQ(std::system(("systemd-analyze security --offline=yes " + checked.string() + " > " +
                           report.string() + " 2>&1")
                              .c_str()),
              0)
        << fileText(report);
    const std::string security = fileText(report);
    const auto level = security.find("Overall exposure level for quorvex-sync.service: ");
    ASSERT_NE(level, std::string::npos) << security;
    // Reads the number after the ": " that follows the label: a line ending
    // "…quorvex-sync.service: 2.4 OK" gives 2.4, and strtod stops at the space.
    const double exposure = std::strtod(security.c_str() + security.find(": ", level) + 2, nullptr);
    EXPECT_LE(exposure, 3.0) << security;
}

TEST_F(InstalledFiles, ThePolkitRuleLetsTheQuorvexGroupSetTheTimeAndConfigureAndNothingElse) {
    ASSERT_TRUE(m_installed) << fileText(m_root / "install.log");
    const fs::path rule = inRoot(QUORVEX_POLKIT_RULES_DIR) / "50-quorvex.rules";
    ASSERT_FALSE(fileText(rule).empty()) << rule;

    // Run as polkitd runs it, set-time's implications included, by whichever
    // JavaScript engine is here (duk from scripts/setup, or node).
    std::string engine;
    // duk is tried first; node is used only when duk is not on the PATH.
    for (const char* candidate : {"duk", "node"}) {
        if (onPath(candidate)) {
            engine = candidate;
            break;
        }
    }
    if (engine.empty()) {
        GTEST_SKIP() << "no JavaScript engine (duk or node): the rule is not run";
    }
    const fs::path script = m_root / "rule-check.js";
    {
        // The stream sits in its own block so the script is flushed and closed before the engine
        // reads it.
        std::ofstream out(script);
        // Harness first, then the installed rule, then the call that runs the checks; the test
        // needs both a zero exit and the "rules ok" line.
        out << fileText(fs::path(QUORVEX_SOURCE_DIR) / "tests/support/polkit_rules_harness.js")
            << fileText(rule) << "\ncheckQuorvexRules();\n";
    }
    const fs::path report = m_root / "rule-check.txt";
    EXPECT_EQ(
        std::system((engine + " " + script.string() + " > " + report.string() + " 2>&1").c_str()),
        0)
        << fileText(report);
    EXPECT_NE(fileText(report).find("rules ok"), std::string::npos) << fileText(report);
}

// The readers' own folders: where systemd, timedated, systemd-sysusers,
// polkitd and dbus-daemon look, on Debian and the other systemd systems.
bool readByTheSystem(const std::string& folder) {
    // Built once on first call; folders must match these spellings exactly, so a trailing slash or
    // another path to the same folder fails.
    static const std::set<std::string> folders = {
        "/lib/systemd/system",          "/usr/lib/systemd/system",   "/lib/systemd/ntp-units.d",
        "/usr/lib/systemd/ntp-units.d", "/usr/lib/sysusers.d",       "/usr/share/polkit-1/actions",
        "/usr/share/polkit-1/rules.d",  "/usr/share/dbus-1/system.d"};
    return folders.contains(folder);
}

// Not a fixture test: it makes and removes its own root for each prefix, and passes the prefix to
// cmake --install.
TEST(InstalledSystemFiles, GoWhereTheSystemReadsThemUnderEitherPrefix) {
    for (const std::string folder :
         {QUORVEX_SYSTEMD_UNIT_DIR, QUORVEX_NTP_UNITS_DIR, QUORVEX_SYSUSERS_DIR,
          QUORVEX_POLKIT_ACTION_DIR, QUORVEX_POLKIT_RULES_DIR, QUORVEX_DBUS_SYSTEM_POLICY_DIR}) {
        EXPECT_TRUE(readByTheSystem(folder)) << folder;
    }
    // The distribution's Python, whose standard library parses XML.
    const bool canParseXml = ::access("/usr/bin/python3", X_OK) == 0;
    // This build's own prefix (/usr/local unless configured otherwise), and
    // the packages' /usr.
    for (const std::string& prefix : {std::string(QUORVEX_INSTALL_PREFIX), std::string("/usr")}) {
        // Tags every failure in this pass with the prefix, since both passes check the same files.
        SCOPED_TRACE("prefix " + prefix);
        char pattern[] = "/tmp/quorvex-install-XXXXXX";
        const fs::path root = ::mkdtemp(pattern);
        ASSERT_TRUE(installInto(root, "--prefix " + prefix)) << fileText(root / "install.log");
        // Same mapping as InstalledFiles::inRoot, relative to this pass's root, with a file name
        // appended.
        const auto at = [&](const std::string& folder, const std::string& name) {
            return root / fs::path(folder).relative_path() / name;
        };

        EXPECT_TRUE(fs::exists(at(QUORVEX_SYSTEMD_UNIT_DIR, "quorvex-sync.service")));
        EXPECT_TRUE(fs::exists(at(QUORVEX_SYSUSERS_DIR, "quorvex.conf")));
        // timedated takes the first installed unit of its lists in the order of
        // their names: this one before systemd-timesyncd's.
        const fs::path list = at(QUORVEX_NTP_UNITS_DIR, "50-quorvex-sync.list");
        // Compared as strings: '5' sorts before '8', so this list is read before
        // systemd-timesyncd's.
        EXPECT_LT(list.filename().string(), "80-systemd-timesync.list");
        std::istringstream lines(fileText(list));
        std::vector<std::string> units;
        // Blank lines and lines starting with '#' are skipped; exactly one unit name must remain.
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line[0] != '#') {
                units.push_back(line);
            }
        }
        EXPECT_EQ(units, std::vector<std::string>{"quorvex-sync.service"}) << list;

        const fs::path actions = at(QUORVEX_POLKIT_ACTION_DIR, "example.velmarin.quorvex.policy");
        const std::string policy = fileText(actions);
        EXPECT_NE(policy.find("<action id=\"example.velmarin.quorvex.update-now\">"),
                  std::string::npos)
            << actions;
        EXPECT_NE(policy.find("<action id=\"example.velmarin.quorvex.configure\">"),
                  std::string::npos);
        EXPECT_TRUE(fs::exists(at(QUORVEX_POLKIT_RULES_DIR, "50-quorvex.rules")));
        const fs::path busPolicy =
            at(QUORVEX_DBUS_SYSTEM_POLICY_DIR, "example.velmarin.Quorvex1.conf");
        EXPECT_NE(fileText(busPolicy).find("<policy user=\"quorvex-sync\">"), std::string::npos)
            << busPolicy;
        // The interface file goes under the prefix's data folder, not a folder the system reads,
        // so its path moves with the prefix.
        const fs::path interface = root / fs::path(prefix).relative_path() /
                                   QUORVEX_INSTALL_DATADIR /
                                   "dbus-1/interfaces/example.velmarin.Quorvex1.xml";
        EXPECT_NE(
            fileText(interface).find("<interface name=\"example.velmarin.Quorvex1.Service\">"),
            std::string::npos)
            << interface;
        // Nothing the system should read is left under a prefix it does not read.
        if (prefix != "/usr") {
            // For /usr/local, say, nothing may appear under usr/local/share/polkit-1 or
            // usr/local/share/dbus-1/system.d of the root.
            EXPECT_FALSE(fs::exists(root / fs::path(prefix).relative_path() / "share/polkit-1"));
            EXPECT_FALSE(
                fs::exists(root / fs::path(prefix).relative_path() / "share/dbus-1/system.d"));
        }
        if (canParseXml) {
            for (const fs::path& xml : {actions, busPolicy, interface}) {
                // minidom raises on malformed XML, which makes python3 exit non-zero; all its
                // output is discarded.
                const std::string check = "/usr/bin/python3 -c 'import sys, xml.dom.minidom; "
                                          "xml.dom.minidom.parse(sys.argv[1])' " +
                                          xml.string() + " >/dev/null 2>&1";
                EXPECT_EQ(std::system(check.c_str()), 0) << xml << " is not well-formed XML";
            }
        }
        std::error_code ignored;
        // Removed at the end of each pass, so the second prefix starts from an empty root.
        fs::remove_all(root, ignored);
    }
}

TEST_F(InstalledFiles, TheSysusersFileCreatesTheServiceUserAndTheGroupOfThePolkitRule) {
    ASSERT_TRUE(m_installed) << fileText(m_root / "install.log");
    const std::string text = fileText(inRoot(QUORVEX_SYSUSERS_DIR) / "quorvex.conf");
    // sysusers lines: "u" creates a user and "g" a group; "-" in the ID field leaves the ID for
    // systemd-sysusers to allocate.
    EXPECT_NE(text.find("\nu quorvex-sync - "), std::string::npos) << text;
    EXPECT_NE(text.find("\ng quorvex -\n"), std::string::npos) << text;

    if (!onPath("systemd-sysusers")) {
        GTEST_SKIP() << "systemd-sysusers is not installed: the file is not applied";
    }
    // Applied as the package's postinst applies it (by its name), to a
    // system of its own in the temporary root.
    const fs::path system = m_root / "system";
    // A tree of its own: the config folder at the same relative place, for sysusers to find the
    // file by name, and etc for the passwd and group files it writes.
    fs::create_directories(inRoot(system, QUORVEX_SYSUSERS_DIR));
    fs::create_directories(system / "etc");
    fs::copy_file(inRoot(QUORVEX_SYSUSERS_DIR) / "quorvex.conf",
                  inRoot(system, QUORVEX_SYSUSERS_DIR) / "quorvex.conf");
    const fs::path report = m_root / "sysusers.txt";
    ASSERT_EQ(std::system(("systemd-sysusers --root=" + system.string() + " quorvex.conf > " +
                           report.string() + " 2>&1")
                              .c_str()),
              0)
        << fileText(report);
    const std::string passwd = fileText(system / "etc/passwd");
    // Matched at the start of the file or after a newline, so only a whole user name counts, not
    // one that merely ends in quorvex-sync.
    EXPECT_TRUE(passwd.starts_with("quorvex-sync:") ||
                passwd.find("\nquorvex-sync:") != std::string::npos)
        << passwd;
    const std::string group = fileText(system / "etc/group");
    EXPECT_NE(group.find("quorvex:x:"), std::string::npos) << group;
}

// Width and height from a PNG's header (the IHDR chunk, big-endian), or 0x0.
std::pair<std::uint32_t, std::uint32_t> pngSize(const fs::path& path) {
    const std::string data = fileText(path);
    // Needs at least 24 bytes: the eight-byte PNG signature, then the first chunk's four-byte
    // length, its type "IHDR" at offset 12, width at 16 and height at 20. A missing file reads as
    // empty and fails this check.
    if (data.size() < 24 || data.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
        data.compare(12, 4, "IHDR") != 0) {
        return {0, 0};
    }
    const auto word = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            // Big-endian: each byte shifts the rest left by 8. Bytes 00 00 00 30 give 48. The
            // unsigned char cast keeps bytes of 0x80 and above from sign-extending.
            value = value << 8 | static_cast<unsigned char>(data[at + i]);
        }
        return value;
    };
    return {word(16), word(20)};
}

TEST_F(InstalledFiles, TheDesktopFindsTheProgramItsIconsMetainfoAndManual) {
    // A build-time constant; the skip comes before the install is checked.
    if (!QUORVEX_WITH_UI) {
        GTEST_SKIP() << "built without the window";
    }
    ASSERT_TRUE(m_installed) << fileText(m_root / "install.log");
    const fs::path data = inRoot(QUORVEX_INSTALL_FULL_DATADIR);
    const std::string desktop =
        fileText(data / "applications" / "example.velmarin.Quorvex.desktop");
    EXPECT_NE(desktop.find("\nExec=quorvex\n"), std::string::npos) << desktop;
    EXPECT_NE(desktop.find("\nIcon=quorvex\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(inRoot(QUORVEX_INSTALL_FULL_BINDIR) / "quorvex"));

    for (const std::uint32_t size : {16u, 22u, 24u, 32u, 48u, 64u, 128u, 256u}) {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        const fs::path icon = data / "icons" / "hicolor" / folder / "apps" / "quorvex.png";
        // A missing or malformed icon gives 0x0, which fails against NxN just as a wrong size
        // does.
        EXPECT_EQ(pngSize(icon), std::make_pair(size, size)) << icon;
    }
    EXPECT_TRUE(fs::exists(data / "icons" / "hicolor" / "scalable" / "apps" / "quorvex.svg"));

    // The folder the Help buttons look in beside <prefix>/bin.
    const fs::path docs = inRoot(QUORVEX_INSTALL_FULL_DOCDIR);
    EXPECT_EQ(docs.filename(), "quorvex");
    EXPECT_TRUE(fs::exists(docs / "manual.html"));
    EXPECT_NE(fileText(docs / "copyright").find("License: GPL-3.0-or-later"), std::string::npos);
    // Man pages under the docs folder fail here; they belong in the data folder's man tree.
    EXPECT_FALSE(fs::exists(docs / "man")) << "the man pages belong in the man folder";

    const fs::path metainfo = data / "metainfo" / "example.velmarin.Quorvex.metainfo.xml";
    const std::string component = fileText(metainfo);
    EXPECT_NE(component.find("<launchable type=\"desktop-id\">example.velmarin.Quorvex.desktop<"),
              std::string::npos);
    EXPECT_NE(component.find("<project_license>GPL-3.0-or-later<"), std::string::npos);
    // The metainfo checks above still count when appstreamcli is missing.
    if (!onPath("appstreamcli")) {
        GTEST_SKIP() << "appstreamcli is not installed: the metainfo is not validated";
    }
    const fs::path report = m_root / "appstream.txt";
    // --no-net keeps validation from reaching the network.
    EXPECT_EQ(std::system(("appstreamcli validate --no-net " + metainfo.string() + " > " +
                           report.string() + " 2>&1")
                              .c_str()),
              0)
        << fileText(report);
}

} // namespace
