// What `cmake --install` puts on the system for the service and the desktop:
// the unit where systemd reads it, naming the installed program, and the
// polkit rule. Installed into a temporary root (DESTDIR), never into the system.

#include <algorithm>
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

} // namespace
