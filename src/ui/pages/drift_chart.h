#pragma once
// The chart of the Statistics page: the clock's recent corrections over time,
// one point per correction, in milliseconds (positive: the clock was behind
// and was stepped forward). It follows the window's palette, light or dark.
//
// Object names: "driftChart" (the view), "driftSeries" (the line).

#include "config/drift_history.h"

#include <QWidget>
#include <vector>

class QChart;
class QChartView;
class QDateTimeAxis;
class QLineSeries;
class QValueAxis;

namespace quorvex::ui {

class DriftChart : public QWidget {
    Q_OBJECT

public:
    explicit DriftChart(QWidget* parent = nullptr);

    // Shows these samples (oldest first); nothing happens when they are the
    // ones shown already.
    void setSamples(const std::vector<DriftSample>& samples);
    QLineSeries* series() const { return m_series; }
    QChart* chart() const { return m_chart; }
    // Room for a readable chart where the screen has it; it shrinks to its
    // minimum on a small one.
    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void followPalette();
    // Without samples: the hour up to now, not the hour after 1970.
    void showEmptyRange();
    void showWholeLabels();

    QChartView* m_view;
    QChart* m_chart;
    QLineSeries* m_series;
    QDateTimeAxis* m_timeAxis;
    QValueAxis* m_offsetAxis;
    std::vector<DriftSample> m_shown;
};

} // namespace quorvex::ui
