#include "tab_view/page_factory.h"

#include "pages/dialog_about.h"
#include "pages/dialog_servers.h"
#include "pages/dialog_stats.h"
#include "pages/dialog_status.h"
#include "pages/dialog_time_zone.h"
#include "pages/dialog_update.h"

namespace quorvex::ui {

std::vector<PageEntry> createPages(AppServices& services, QWidget* parent) {
    std::vector<PageEntry> pages;
    pages.push_back({QStringLiteral("Servers"), new DialogServers(services, parent)});
    pages.push_back({QStringLiteral("Update"), new DialogUpdate(services, parent)});
    pages.push_back({QStringLiteral("Time/TimeZone"), new DialogTimeZone(services, parent)});
    pages.push_back({QStringLiteral("Statistics"), new DialogStats(services, parent)});
    pages.push_back({QStringLiteral("Status"), new DialogStatus(services, parent)});
    pages.push_back({QStringLiteral("About"), new DialogAbout(services, parent)});
    return pages;
}

} // namespace quorvex::ui
