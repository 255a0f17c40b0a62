/*
 * Builds the tab view's pages as children of the given parent, each paired with its translated
 * title, in the order the tabs show them. CTabView runs each page's initialisation and
 * finalisation in this same order.
 */
#include "tab_view/page_factory.h"

#include "pages/dialog_about.h"
#include "pages/dialog_servers.h"
#include "pages/dialog_stats.h"
#include "pages/dialog_status.h"
#include "pages/dialog_time_zone.h"
#include "pages/dialog_update.h"

#include <QCoreApplication>

namespace quorvex::ui {

std::vector<PageEntry> createPages(AppServices& services, QWidget* parent) {
    // The tabs' letters (Alt+S for Servers) are kept apart from the letters of
    // every page's own controls.
    const auto title = [](const char* text) {
        // QT_TRANSLATE_NOOP only marks each title for extraction; the lookup happens here, in the
        // same "CTabView" context, so the marked text and the key it is looked up by match.
        return QCoreApplication::translate("CTabView", text);
    };
    std::vector<PageEntry> pages;
    pages.push_back(
        {title(QT_TRANSLATE_NOOP("CTabView", "&Servers")), new DialogServers(services, parent)});
    pages.push_back(
        {title(QT_TRANSLATE_NOOP("CTabView", "&Update")), new DialogUpdate(services, parent)});
    pages.push_back({title(QT_TRANSLATE_NOOP("CTabView", "&Time/TimeZone")),
                     new DialogTimeZone(services, parent)});
    pages.push_back(
        {title(QT_TRANSLATE_NOOP("CTabView", "Stat&istics")), new DialogStats(services, parent)});
    pages.push_back(
        {title(QT_TRANSLATE_NOOP("CTabView", "St&atus")), new DialogStatus(services, parent)});
    pages.push_back(
        {title(QT_TRANSLATE_NOOP("CTabView", "A&bout")), new DialogAbout(services, parent)});
    return pages;
}

} // namespace quorvex::ui
