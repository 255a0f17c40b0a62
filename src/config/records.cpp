#include "config/records.h"

#include "config/drift_statistics.h"
#include "config/server_list.h"

namespace quorvex {

void loadRecords(const IniDocument& settings, ServerList& servers, DriftStatistics& statistics) {
    servers.load(settings);
    statistics.load(settings);
}

void saveRecords(IniDocument& settings, const ServerList& servers,
                 const DriftStatistics& statistics) {
    servers.save(settings);
    statistics.save(settings);
}

} // namespace quorvex
