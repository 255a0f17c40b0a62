#pragma once
// The six pages of the tab view, in tab order, each with its tab title. The one
// place that names the page classes: a page still to be written shows as a
// placeholder with its title.

#include <QString>
#include <functional>
#include <vector>

class QWidget;

namespace quorvex::ui {

struct AppServices;
class CTabPage;

struct PageEntry {
    QString title;
    CTabPage* page = nullptr; // owned by the parent given to the factory
};

// Builds the pages as children of parent, in tab order.
using PageFactory = std::function<std::vector<PageEntry>(AppServices&, QWidget* parent)>;

std::vector<PageEntry> createPages(AppServices& services, QWidget* parent);

} // namespace quorvex::ui
