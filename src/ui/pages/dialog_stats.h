#pragma once
// The Statistics page: the overall connection and quality figures of the
// drift statistics, rewritten whenever they change (with the engine in this
// process: every tick), also while the page is hidden, and "Clear All
// Statistics".
//
// Object names (control ids in brackets): "attempts" (1034), "successes"
// (1039), "failures" (1040), "averageCorrection" (1035), "lastCorrection"
// (1037), "clockDrift" (1042), "timeBetweenUpdates" (1044), "totalTimeSpan"
// (1099), "clearStatistics" (1076). Below the figures, the chart of the
// recent corrections ("driftChart").

#include "tab_view/c_tab_page.h"

class QLineEdit;
class QPushButton;

namespace quorvex {
struct DriftFigures;
}

namespace quorvex::ui {

class DriftChart;

// The eight texts of the page for one set of figures.
struct StatisticsTexts {
    QString lastCorrection;
    QString timeBetweenUpdates;
    QString failures;
    QString attempts;
    QString successes;
    QString averageCorrection;
    QString totalTimeSpan;
    QString clockDrift;
};
StatisticsTexts formatStatistics(const DriftFigures& figures);

class DialogStats : public CTabPage {
    Q_OBJECT

public:
    explicit DialogStats(AppServices& services, QWidget* parent = nullptr);

    void initialisePage() override;

    // Brings the interval up to date and shows the current figures.
    void refresh();

public slots:
    void clearClicked();

private:
    QLineEdit* m_attempts;
    QLineEdit* m_successes;
    QLineEdit* m_failures;
    QLineEdit* m_average;
    QLineEdit* m_lastCorrection;
    QLineEdit* m_drift;
    QLineEdit* m_interval;
    QLineEdit* m_timeSpan;
    QPushButton* m_clear;
    DriftChart* m_chart;
};

} // namespace quorvex::ui
