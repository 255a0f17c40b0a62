#include "pages/dialog_stats.h"

#include "app/message_prompter.h"
#include "app/service_front.h"
#include "config/drift_statistics.h"
#include "pages/drift_chart.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>

namespace quorvex::ui {

namespace {

// A drift rate means something only from two corrections an hour apart or
// more, s. The first correction tells how far off the clock was when it was
// first looked at, not how fast it drifts; over a shorter span the few ms of
// a network's jitter, divided by minutes, read as seconds a day.
constexpr long long MinimumRateSpan = 3600;
constexpr std::uint32_t MinimumRateCorrections = 2;

QLineEdit* figureField(const char* name, const QString& tooltip, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setToolTip(tooltip);
    field->setToolTipDuration(10000);
    field->setReadOnly(true);
    field->setFocusPolicy(Qt::NoFocus);
    // Wide enough for the largest figure with its sign: a day's rate from a
    // correction at the limit (86400 s) an hour after the first. The frame
    // and margins are the style's: what its own size hint adds to its text.
    const QFontMetrics metrics = field->fontMetrics();
    const int margins =
        field->sizeHint().width() - metrics.horizontalAdvance(QLatin1Char('x')) * 17;
    field->setMinimumWidth(metrics.horizontalAdvance(QStringLiteral("+0000000000.000 msecs/day")) +
                           std::max(margins, 12));
    return field;
}

} // namespace

StatisticsTexts formatStatistics(const DriftFigures& figures) {
    StatisticsTexts texts;
    // Successful corrections may come out negative if the 16-bit counters wrapped apart.
    const int successes = int{figures.NumberOfAttempts} - int{figures.NumberOfFailures};
    // Seconds; the difference is formed in 64 bits so that distant times cannot overflow.
    const long long span = std::llabs(static_cast<long long>(figures.EndTime) -
                                      static_cast<long long>(figures.StartTime));
    const long long hours = span / 3600;

    // Figures in the user's locale (a decimal comma where that is the custom),
    // without thousands separators, as the fields have always shown them.
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    const auto whole = [&locale](long long value) { return locale.toString(value); };

    texts.lastCorrection =
        DialogStats::tr("%1secs, %2 msecs")
            .arg(whole(figures.LastDriftSecs), whole(int{figures.LastDriftMilliSecs}));
    // The interval is unsigned: a long fixed interval must not show as negative.
    texts.timeBetweenUpdates = DialogStats::tr("%1 secs").arg(whole(figures.UpdateSpan));
    texts.failures = whole(int{figures.NumberOfFailures});
    texts.attempts = whole(int{figures.NumberOfAttempts});
    texts.successes = whole(successes);
    // Signed as a correction, as the event log, the tray's tooltip and the
    // chart sign it: the servers' time minus the clock's, so positive when
    // the clock was behind and set forward. The stored sum counts the other
    // way (positive: the clock was ahead). 0.0 - x: no "-0.00" for nothing.
    const double correctionMs = 0.0 - figures.DriftMsecs;
    const auto withSign = [&locale](double value, int decimals) {
        const QString digits = locale.toString(value, 'f', decimals);
        return value >= 0.0 ? locale.positiveSign() + digits : digits;
    };
    if (successes != 0) {
        texts.averageCorrection =
            DialogStats::tr("%1 msecs").arg(withSign(correctionMs / successes, 2));
    }
    texts.totalTimeSpan =
        DialogStats::tr("%1 hrs, %2 mins").arg(whole(hours), whole(span / 60 - hours * 60));
    if (figures.DriftMsecs != 0.0 && figures.NumberOfCorrections >= MinimumRateCorrections &&
        span >= MinimumRateSpan) {
        texts.clockDrift =
            DialogStats::tr("%1 msecs/day")
                .arg(withSign(correctionMs / static_cast<double>(span) * 86400.0, 3));
    } else {
        texts.clockDrift = DialogStats::tr("No statistics available");
    }
    return texts;
}

DialogStats::DialogStats(AppServices& services, QWidget* parent) : CTabPage(services, parent) {
    setObjectName(QStringLiteral("statisticsPage"));

    auto* connection = new QGroupBox(tr("Connection Statistics"), this);
    m_attempts =
        figureField("attempts", tr("Total number of corrections attempted (F+N)."), connection);
    m_successes = figureField("successes", tr("Total number of corrections (N)."), connection);
    m_failures = figureField("failures", tr("Number of times any server failed to respond (F)."),
                             connection);
    auto* connectionForm = new QFormLayout(connection);
    connectionForm->addRow(tr("Number of corrections attempted"), m_attempts);
    connectionForm->addRow(tr("Number of successful corrections"), m_successes);
    connectionForm->addRow(tr("Connection failures"), m_failures);

    auto* quality = new QGroupBox(tr("Quality Statistics"), this);
    m_average = figureField("averageCorrection", tr("Average correction (D/N)."), quality);
    m_lastCorrection =
        figureField("lastCorrection",
                    tr("The size of the last correction in seconds and milliseconds."), quality);
    m_drift = figureField("clockDrift", tr("Total drift. Accumulates over time (D)."), quality);
    m_interval =
        figureField("timeBetweenUpdates", tr("How much time between corrections."), quality);
    m_timeSpan =
        figureField("totalTimeSpan", tr("Total time statistics have been gathered."), quality);
    auto* qualityForm = new QFormLayout(quality);
    qualityForm->addRow(tr("Average correction"), m_average);
    qualityForm->addRow(tr("Last correction"), m_lastCorrection);
    qualityForm->addRow(tr("Clock drift"), m_drift);
    qualityForm->addRow(tr("Time between updates"), m_interval);
    qualityForm->addRow(tr("Total Time Span"), m_timeSpan);

    // What the signs of the average and the drift mean.
    auto* signNote =
        new QLabel(tr("Signs as in the event log: + the clock was behind the servers and was set "
                      "forward, - it was ahead and was set back."),
                   this);
    signNote->setObjectName(QStringLiteral("signNote"));
    signNote->setWordWrap(true);

    // Both groups line their fields up in one column.
    int captionWidth = 0;
    for (QFormLayout* form : {connectionForm, qualityForm}) {
        form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
        for (int row = 0; row < form->rowCount(); ++row) {
            if (QLayoutItem* caption = form->itemAt(row, QFormLayout::LabelRole)) {
                captionWidth = std::max(captionWidth, caption->widget()->sizeHint().width());
            }
        }
    }
    for (QFormLayout* form : {connectionForm, qualityForm}) {
        for (int row = 0; row < form->rowCount(); ++row) {
            if (QLayoutItem* caption = form->itemAt(row, QFormLayout::LabelRole)) {
                caption->widget()->setMinimumWidth(captionWidth);
            }
        }
    }

    m_clear = new QPushButton(tr("&Clear All Statistics"), this);
    m_clear->setObjectName(QStringLiteral("clearStatistics"));
    m_clear->setToolTip(tr("Reverts to the state of just starting up."));
    m_clear->setToolTipDuration(10000);
    m_clear->setAutoDefault(false);
    // The note beside the button: on a small screen every line counts.
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(signNote, 1);
    buttonRow->addWidget(m_clear);

    m_chart = new DriftChart(this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(connection);
    layout->addWidget(quality);
    layout->addLayout(buttonRow);
    layout->addWidget(m_chart, 1);

    connect(m_clear, &QPushButton::clicked, this, &DialogStats::clearClicked);
}

void DialogStats::initialisePage() {
    // Also while the page is hidden: the figures are current when it shows.
    connect(&front(), &ServiceFront::statisticsChanged, this, &DialogStats::refresh,
            Qt::UniqueConnection);
    connect(&front(), &ServiceFront::driftHistoryChanged, this, &DialogStats::refresh,
            Qt::UniqueConnection);
}

void DialogStats::refresh() {
    // The interval shown is the one the settings give now.
    const StatisticsTexts texts = formatStatistics(front().statistics());
    m_lastCorrection->setText(texts.lastCorrection);
    m_interval->setText(texts.timeBetweenUpdates);
    m_failures->setText(texts.failures);
    m_attempts->setText(texts.attempts);
    m_successes->setText(texts.successes);
    m_average->setText(texts.averageCorrection);
    m_timeSpan->setText(texts.totalTimeSpan);
    m_drift->setText(texts.clockDrift);
    m_chart->setSamples(front().driftHistory());
}

void DialogStats::clearClicked() {
    if (!services().prompter.ask(this, tr("Clear All Statistics"), tr("Are you sure?"))) {
        return;
    }
    // The fields (and the chart, which starts afresh) follow when the
    // statistics say they changed; with the engine in this process that is
    // the next tick, which also lets the schedule see the interval of 0 and
    // ask for an update first.
    front().clearStatistics();
}

} // namespace quorvex::ui
