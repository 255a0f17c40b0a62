#pragma once
// A report-style list: one row per item, fixed columns whose widths follow the
// list's width, whole-row single selection that stays visible without the
// focus, and a header the user can neither click nor resize.

#include <QTreeWidget>
#include <functional>
#include <vector>

namespace quorvex::ui {

class ReportListView : public QTreeWidget {
    Q_OBJECT

public:
    struct Column {
        QString title;
        Qt::Alignment alignment = Qt::AlignLeft;
        // Width in pixels from the width of the list's client area.
        std::function<int(int clientWidth)> width;
    };

    ReportListView(std::vector<Column> columns, QWidget* parent = nullptr);

    // Appends a row with the texts of its columns (missing ones empty).
    QTreeWidgetItem* appendRow(const QStringList& texts);
    // The text of a row and column, empty when there is no such row.
    QString cellText(int row, int column) const;
    int rowCount() const { return topLevelItemCount(); }
    // Index of the first selected row, -1 when none is selected.
    int selectedRow() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    // The client area also shrinks when the vertical scroll bar appears.
    bool viewportEvent(QEvent* event) override;

private:
    void layoutColumns();

    std::vector<Column> m_columns;
};

} // namespace quorvex::ui
