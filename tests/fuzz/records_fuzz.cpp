// The server-list and drift-statistics loaders: any settings file loads, and
// what a save writes loads back as the same records and figures.

#include "config/drift_statistics.h"
#include "config/ini_document.h"
#include "config/server_list.h"

#include <bit>
#include <cstdlib>
#include <string_view>

namespace {

using namespace quorvex;

bool sameFigures(const DriftFigures& a, const DriftFigures& b) {
    // The drift is compared by its bits: a stored NaN must come back as that NaN.
    return a.StartTime == b.StartTime && a.EndTime == b.EndTime &&
           std::bit_cast<std::uint64_t>(a.DriftMsecs) ==
               std::bit_cast<std::uint64_t>(b.DriftMsecs) &&
           a.NumberOfCorrections == b.NumberOfCorrections && a.LastDriftSecs == b.LastDriftSecs &&
           a.LastDriftMilliSecs == b.LastDriftMilliSecs &&
           a.NumberOfFailures == b.NumberOfFailures && a.NumberOfAttempts == b.NumberOfAttempts &&
           a.UpdateSpan == b.UpdateSpan;
}

std::vector<ServerRecord> roundTrip(const std::vector<ServerRecord>& records) {
    ServerList list;
    list.assign(records);
    IniDocument doc;
    list.save(doc);
    ServerList back;
    back.load(IniDocument::parse(doc.text()));
    return back.snapshot();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const IniDocument settings =
        IniDocument::parse(std::string_view(reinterpret_cast<const char*>(data), size));

    ServerList servers;
    servers.load(settings);
    // A name read from a hand-edited file may hold control characters, which
    // the save turns into blanks (and two such names may then be one server),
    // so the first save may change the list; from then on it must not.
    const std::vector<ServerRecord> once = roundTrip(servers.snapshot());
    if (roundTrip(once) != once) {
        std::abort();
    }

    const DriftFigures figures = DriftStatistics::loadFigures(settings);
    IniDocument doc;
    DriftStatistics::saveFigures(doc, figures);
    if (!sameFigures(DriftStatistics::loadFigures(IniDocument::parse(doc.text())), figures)) {
        std::abort();
    }
    return 0;
}
