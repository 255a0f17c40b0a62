#include "tab_view/page_factory.h"

#include "pages/dialog_servers.h"
#include "pages/dialog_status.h"
#include "tab_view/placeholder_page.h"

namespace quorvex::ui {

std::vector<PageEntry> createPages(AppServices& services, QWidget* parent) {
    // Swap a placeholder for the page's own class once it exists.
    const auto placeholder = [&](const QString& title) {
        return PageEntry{title, new PlaceholderPage(services, title, parent)};
    };
    std::vector<PageEntry> pages;
    pages.push_back({QStringLiteral("Servers"), new DialogServers(services, parent)});
    pages.push_back(placeholder(QStringLiteral("Update")));        // DialogUpdate
    pages.push_back(placeholder(QStringLiteral("Time/TimeZone"))); // DialogTimeZone
    pages.push_back(placeholder(QStringLiteral("Statistics")));    // DialogStats
    pages.push_back({QStringLiteral("Status"), new DialogStatus(services, parent)});
    pages.push_back(placeholder(QStringLiteral("About")));         // DialogAbout
    return pages;
}

} // namespace quorvex::ui
