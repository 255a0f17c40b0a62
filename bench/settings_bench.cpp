// How long loading and saving a large settings file takes: 1,000 server
// sections of ten values each. The target is well under 20 ms for each.

#include "config/server_list.h"
#include "config/settings_store.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace quorvex {
namespace {

namespace fs = std::filesystem;

constexpr int serverCount = 1000;
const char* const integerNames[] = {"IPAddress",        "Priority",      "RetryCount",
                                    "Timeout",          "IgnoreQuality", "NumberOfSuccess",
                                    "NumberOfAttempts", "LastSuccessful"};

// A folder of its own on the same disk as a real settings file, removed at exit.
class BenchFolder {
public:
    BenchFolder() {
        std::string pattern = (fs::temp_directory_path() / "quorvex-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        m_path = pattern;
    }
    ~BenchFolder() {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

void writeServers(IniDocument& doc, int round) {
    for (int i = 0; i < serverCount; ++i) {
        const std::string section = serverSectionName(i);
        doc.writeString(section, "ServerAddress", "ntp" + std::to_string(i) + ".example.org");
        doc.writeString(section, "ServerName", "Server number " + std::to_string(i));
        for (const char* name : integerNames)
            doc.writeInt(section, name, i * 37 + round);
    }
    doc.writeInt("Index", "NServers", serverCount);
}

SettingsStore makeStore(const BenchFolder& folder) {
    SettingsStore store(folder.path() / "quorvex.ini");
    if (store.write([](IniDocument& doc) { writeServers(doc, 0); }))
        std::abort();
    return store;
}

// Reads the file and every value of every server section.
void BM_LoadSettingsFile(benchmark::State& state) {
    BenchFolder folder;
    const SettingsStore store = makeStore(folder);
    for (auto _ : state) {
        const IniDocument doc = store.read();
        const int n = doc.readInt("Index", "NServers", 0);
        std::int64_t sum = 0;
        for (int i = 0; i < n; ++i) {
            const std::string section = serverSectionName(i);
            sum += static_cast<std::int64_t>(doc.readString(section, "ServerAddress", "").size());
            sum += static_cast<std::int64_t>(doc.readString(section, "ServerName", "").size());
            for (const char* name : integerNames)
                sum += doc.readInt(section, name, 0);
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_LoadSettingsFile)->Unit(benchmark::kMillisecond);

// The same through the server list, as the program loads it at start-up.
void BM_LoadServerList(benchmark::State& state) {
    BenchFolder folder;
    const SettingsStore store = makeStore(folder);
    ServerList list;
    for (auto _ : state) {
        list.load(store.read());
        benchmark::DoNotOptimize(list.size());
    }
}
BENCHMARK(BM_LoadServerList)->Unit(benchmark::kMillisecond);

// One batch that rewrites every value: re-read, apply, write, flush, rename.
void BM_SaveSettingsFile(benchmark::State& state) {
    BenchFolder folder;
    SettingsStore store = makeStore(folder);
    int round = 0;
    for (auto _ : state) {
        ++round;
        if (const auto error = store.write([round](IniDocument& doc) { writeServers(doc, round); }))
            state.SkipWithError(error->c_str());
    }
}
BENCHMARK(BM_SaveSettingsFile)->Unit(benchmark::kMillisecond);

// The server list's own save, as at exit.
void BM_SaveServerList(benchmark::State& state) {
    BenchFolder folder;
    SettingsStore store = makeStore(folder);
    ServerList list;
    list.load(store.read());
    for (auto _ : state) {
        if (const auto error = store.write([&list](IniDocument& doc) { list.save(doc); }))
            state.SkipWithError(error->c_str());
    }
}
BENCHMARK(BM_SaveServerList)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quorvex

BENCHMARK_MAIN();
