// What `cmake --install` puts on the system for the service and the desktop:
// the unit where systemd reads it, naming the installed program, the polkit
// rule and its group, and what a desktop shows of the window. Installed into
// a temporary root (DESTDIR), never into the system.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool onPath(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

class InstalledFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quorvex-install-XXXXXX";
        m_root = ::mkdtemp(pattern);
        const std::string command = "DESTDIR=" + m_root.string() + " cmake --install " +
                                    QUORVEX_BINARY_DIR + " > " + (m_root / "install.log").string() +
                                    " 2>&1";
        m_installed = std::system(command.c_str()) == 0;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    fs::path inRoot(const std::string& path) const {
        return m_root / fs::path(path).relative_path();
    }

    fs::path m_root;
    bool m_installed = false;
};

TEST_F(InstalledFiles, TheServiceUnitNamesTheInstalledProgramAndPassesSystemdsChecks) {
    ASSERT_TRUE(m_installed) << readFile(m_root / "install.log");
    const fs::path unit = inRoot(QUORVEX_SYSTEMD_UNIT_DIR) / "quorvex-sync.service";
    const std::string text = readFile(unit);
    ASSERT_FALSE(text.empty()) << unit;
    const std::string execStart =
        "ExecStart=" + std::string(QUORVEX_INSTALL_FULL_BINDIR) + "/quorvex-sync --service ";
    EXPECT_NE(text.find("\n" + execStart), std::string::npos) << text;
    EXPECT_NE(text.find("\nType=notify\n"), std::string::npos);
    EXPECT_NE(text.find("\nAmbientCapabilities=CAP_SYS_TIME\n"), std::string::npos);
    EXPECT_NE(text.find("\nCapabilityBoundingSet=CAP_SYS_TIME\n"), std::string::npos);
    EXPECT_NE(text.find("\nStateDirectory=quorvex\n"), std::string::npos);
    EXPECT_NE(text.find("--settings /var/lib/quorvex/"), std::string::npos);

    if (!onPath("systemd-analyze")) {
        GTEST_SKIP() << "systemd-analyze is not installed: verify and security not run";
    }
    // verify wants the program that ExecStart names: the one in the temporary root.
    const fs::path checked = m_root / "quorvex-sync.service";
    std::string pointed = text;
    pointed.replace(pointed.find(execStart), execStart.size(),
                    "ExecStart=" + inRoot(QUORVEX_INSTALL_FULL_BINDIR).string() +
                        "/quorvex-sync --service ");
    std::ofstream(checked) << pointed;
    const fs::path report = m_root / "analyze.txt";
    EXPECT_EQ(std::system(
                  ("systemd-analyze verify " + checked.string() + " > " + report.string() + " 2>&1")
                      .c_str()),
              0)
        << readFile(report);

    // The exposure systemd gives the unit's hardening: 3.0 or better.
    ASSERT_EQ(std::system(("systemd-analyze security --offline=yes " + checked.string() + " > " +
                           report.string() + " 2>&1")
                              .c_str()),
              0)
        << readFile(report);
    const std::string security = readFile(report);
    const auto level = security.find("Overall exposure level for quorvex-sync.service: ");
    ASSERT_NE(level, std::string::npos) << security;
    const double exposure = std::strtod(security.c_str() + security.find(": ", level) + 2, nullptr);
    EXPECT_LE(exposure, 3.0) << security;
}

TEST_F(InstalledFiles, ThePolkitRuleLetsTheQuorvexGroupSetTheTimeAndNothingElse) {
    ASSERT_TRUE(m_installed) << readFile(m_root / "install.log");
    const fs::path rule =
        inRoot(QUORVEX_INSTALL_FULL_DATADIR) / "polkit-1" / "rules.d" / "50-quorvex.rules";
    const std::string text = readFile(rule);
    ASSERT_FALSE(text.empty()) << rule;
    EXPECT_NE(text.find("polkit.addRule(function(action, subject) {"), std::string::npos);
    EXPECT_NE(text.find("action.id == \"org.freedesktop.timedate1.set-time\""), std::string::npos);
    EXPECT_NE(text.find("subject.isInGroup(\"quorvex\")"), std::string::npos);
    EXPECT_NE(text.find("subject.active && subject.local"), std::string::npos);
    EXPECT_EQ(text.find("set-ntp"), std::string::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), '{'), std::count(text.begin(), text.end(), '}'));
    EXPECT_EQ(std::count(text.begin(), text.end(), '('), std::count(text.begin(), text.end(), ')'));

    if (onPath("node")) { // a full syntax check where a JavaScript engine is at hand
        const fs::path script = m_root / "rule.js";
        fs::copy_file(rule, script);
        EXPECT_EQ(std::system(("node --check " + script.string()).c_str()), 0);
    }
}

TEST_F(InstalledFiles, TheSysusersFileCreatesTheGroupOfThePolkitRule) {
    ASSERT_TRUE(m_installed) << readFile(m_root / "install.log");
    const std::string text = readFile(inRoot(QUORVEX_SYSUSERS_DIR) / "quorvex.conf");
    EXPECT_NE(text.find("\ng quorvex -\n"), std::string::npos) << text;
}

// Width and height from a PNG's header (the IHDR chunk, big-endian), or 0x0.
std::pair<std::uint32_t, std::uint32_t> pngSize(const fs::path& path) {
    const std::string data = readFile(path);
    if (data.size() < 24 || data.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
        data.compare(12, 4, "IHDR") != 0) {
        return {0, 0};
    }
    const auto word = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            value = value << 8 | static_cast<unsigned char>(data[at + i]);
        }
        return value;
    };
    return {word(16), word(20)};
}

TEST_F(InstalledFiles, TheDesktopFindsTheProgramItsIconsMetainfoAndManual) {
    if (!QUORVEX_WITH_UI) {
        GTEST_SKIP() << "built without the window";
    }
    ASSERT_TRUE(m_installed) << readFile(m_root / "install.log");
    const fs::path data = inRoot(QUORVEX_INSTALL_FULL_DATADIR);
    const std::string desktop =
        readFile(data / "applications" / "example.velmarin.Quorvex.desktop");
    EXPECT_NE(desktop.find("\nExec=quorvex\n"), std::string::npos) << desktop;
    EXPECT_NE(desktop.find("\nIcon=quorvex\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(inRoot(QUORVEX_INSTALL_FULL_BINDIR) / "quorvex"));

    for (const std::uint32_t size : {16u, 22u, 24u, 32u, 48u, 64u, 128u, 256u}) {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        const fs::path icon = data / "icons" / "hicolor" / folder / "apps" / "quorvex.png";
        EXPECT_EQ(pngSize(icon), std::make_pair(size, size)) << icon;
    }
    EXPECT_TRUE(fs::exists(data / "icons" / "hicolor" / "scalable" / "apps" / "quorvex.svg"));

    // The folder the Help buttons look in beside <prefix>/bin.
    const fs::path docs = inRoot(QUORVEX_INSTALL_FULL_DOCDIR);
    EXPECT_EQ(docs.filename(), "quorvex");
    EXPECT_TRUE(fs::exists(docs / "manual.html"));
    EXPECT_NE(readFile(docs / "copyright").find("License: GPL-3.0-or-later"), std::string::npos);
    EXPECT_FALSE(fs::exists(docs / "man")) << "the man pages belong in the man folder";

    const fs::path metainfo = data / "metainfo" / "example.velmarin.Quorvex.metainfo.xml";
    const std::string component = readFile(metainfo);
    EXPECT_NE(component.find("<launchable type=\"desktop-id\">example.velmarin.Quorvex.desktop<"),
              std::string::npos);
    EXPECT_NE(component.find("<project_license>GPL-3.0-or-later<"), std::string::npos);
    if (!onPath("appstreamcli")) {
        GTEST_SKIP() << "appstreamcli is not installed: the metainfo is not validated";
    }
    const fs::path report = m_root / "appstream.txt";
    EXPECT_EQ(std::system(("appstreamcli validate --no-net " + metainfo.string() + " > " +
                           report.string() + " 2>&1")
                              .c_str()),
              0)
        << readFile(report);
}

} // namespace
