// The log loader: any log file loads, and after the first rewrite saving what
// was loaded and loading it again gives the same event list.
//
// The file lives in a folder of its own on a memory file system where there
// is one: each save is flushed to disk and renamed, which on a disk costs
// milliseconds and made this target crawl at some 60 inputs a second; the
// folder keeps the save's scan for leftover temporaries short.

#include "eventlog/event_log.h"
#include "support/fake_clock.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Made once, removed when the fuzzer exits.
const fs::path& logFile() {
    static const fs::path file = [] {
        std::error_code error;
        fs::path base = "/dev/shm";
        if (!fs::is_directory(base, error)) {
            base = fs::temp_directory_path();
        }
        std::string folder = (base / "quorvex-log-fuzz-XXXXXX").string();
        if (::mkdtemp(folder.data()) == nullptr) {
            std::abort();
        }
        static const fs::path made = folder;
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(made, ignored);
        });
        return made / "quorvex.log";
    }();
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvex;
    const fs::path& file = logFile();
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    testing::FakeClock clock; // December 2026; the history keeps every dated line
    auto loadAndSave = [&clock, &file](bool save) {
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
