// The log loader: any log file loads, and after the first rewrite saving what
// was loaded and loading it again gives the same event list.

#include "eventlog/event_log.h"
#include "support/fake_clock.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvex;
    static const std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("quorvex-log-fuzz-" + std::to_string(::getpid()) + ".log");
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    testing::FakeClock clock; // December 2026; the history keeps every dated line
    auto loadAndSave = [&clock](bool save) {
        EventLog log(clock, file);
        log.attach();
        log.setLoggingEnabled(true);
        log.loadLogFile(24'855);
        if (save && log.saveLogFile()) {
            std::abort();
        }
        return log.lines();
    };
    // The first rewrite may tidy a hand-made file (control characters in a
    // line become blanks, and blanks at its end go); from then on a rewrite
    // must keep the log as it is.
    loadAndSave(true);
    const std::vector<std::string> tidied = loadAndSave(true);
    if (loadAndSave(false) != tidied) {
        std::abort();
    }
    return 0;
}
