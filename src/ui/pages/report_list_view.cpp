/*
 * A QTreeWidget set up as a flat, read-only report. The constructor takes the column list, sets
 * titles and alignments, and locks the header. appendRow fills each cell with the same per-column
 * alignment. layoutColumns recomputes column widths from the viewport width through each column's
 * width function. It runs at construction, on the widget's resize and on the viewport's resize,
 * the last catching a vertical scroll bar that appears or vanishes.
 */
#include "pages/report_list_view.h"

#include <QEvent>
#include <QHeaderView>

namespace quorvex::ui {

ReportListView::ReportListView(std::vector<Column> columns, QWidget* parent)
    : QTreeWidget(parent), m_columns(std::move(columns)) {
    setColumnCount(static_cast<int>(m_columns.size()));
    QStringList titles;
    for (const Column& column : m_columns) {
        titles << column.title;
    }
    setHeaderLabels(titles);
    for (int i = 0; i < static_cast<int>(m_columns.size()); ++i) {
        headerItem()->setTextAlignment(i, m_columns[i].alignment | Qt::AlignVCenter);
    }
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    // With no horizontal scroll bar, text wider than its column is cut off with an ellipsis at the
    // right.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideRight);

    QHeaderView* bar = header();
    bar->setSectionsClickable(false);
    bar->setSectionsMovable(false);
    // With Fixed sections the user cannot drag column borders; only layoutColumns sets widths.
    bar->setSectionResizeMode(QHeaderView::Fixed);
    bar->setStretchLastSection(false);
    bar->setHighlightSections(false);
    // The selection keeps its highlight when the list loses the focus.
    QPalette colours = palette();
    colours.setColor(QPalette::Inactive, QPalette::Highlight,
                     colours.color(QPalette::Active, QPalette::Highlight));
    colours.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     colours.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(colours);
    layoutColumns();
}

QTreeWidgetItem* ReportListView::appendRow(const QStringList& texts) {
    auto* item = new QTreeWidgetItem();
    for (int i = 0; i < static_cast<int>(m_columns.size()); ++i) {
        // Texts beyond the column count are ignored, and missing ones become empty: {"a"} in three
        // columns gives "a", "", "".
        item->setText(i, i < texts.size() ? texts[i] : QString());
        item->setTextAlignment(i, m_columns[i].alignment | Qt::AlignVCenter);
    }
    addTopLevelItem(item);
    return item;
}

QString ReportListView::cellText(int row, int column) const {
    const QTreeWidgetItem* item = topLevelItem(row);
    // topLevelItem returns null for a row out of range, which gives the empty string.
    return item ? item->text(column) : QString();
}

int ReportListView::selectedRow() const {
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (topLevelItem(i)->isSelected()) {
            return i;
        }
    }
    return -1;
}

void ReportListView::resizeEvent(QResizeEvent* event) {
    QTreeWidget::resizeEvent(event);
    layoutColumns();
}

bool ReportListView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Resize) {
        layoutColumns();
    }
    return QTreeWidget::viewportEvent(event);
}

void ReportListView::layoutColumns() {
    const int clientWidth = viewport()->width();
    for (int i = 0; i < static_cast<int>(m_columns.size()); ++i) {
        // A column without a width function keeps its current width. Example: w / 3 with a
        // 600-pixel viewport gives 200.
        if (m_columns[i].width) {
            setColumnWidth(i, m_columns[i].width(clientWidth));
        }
    }
}

} // namespace quorvex::ui
