#pragma once
// Stands in for a page that is not written yet: an empty page with its title.

#include "tab_view/c_tab_page.h"

namespace quorvex::ui {

class PlaceholderPage : public CTabPage {
    Q_OBJECT

public:
    PlaceholderPage(AppServices& services, const QString& title, QWidget* parent = nullptr);
};

} // namespace quorvex::ui
