#include "tab_view/placeholder_page.h"

#include <QLabel>
#include <QVBoxLayout>

namespace quorvex::ui {

PlaceholderPage::PlaceholderPage(AppServices& services, const QString& title, QWidget* parent)
    : CTabPage(services, parent) {
    setObjectName(QStringLiteral("placeholderPage"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(title, this);
    label->setAlignment(Qt::AlignCenter);
    label->setEnabled(false);
    layout->addWidget(label);
    // About the size of the real pages, so the window does not jump when they arrive.
    setMinimumSize(420, 300);
}

} // namespace quorvex::ui
