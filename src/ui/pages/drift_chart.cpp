#include "pages/drift_chart.h"

#include "app/locale_formats.h"

#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QEvent>
#include <QLineSeries>
#include <QLocale>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>

namespace quorvex::ui {

namespace {
constexpr const char* NoSamplesTitle =
    QT_TRANSLATE_NOOP("quorvex::ui::DriftChart", "No corrections recorded yet.");
constexpr const char* Title =
    QT_TRANSLATE_NOOP("quorvex::ui::DriftChart", "Recent corrections (ms)");
} // namespace

DriftChart::DriftChart(QWidget* parent)
    : QWidget(parent), m_chart(new QChart), m_series(new QLineSeries),
      m_timeAxis(new QDateTimeAxis), m_offsetAxis(new QValueAxis) {
    m_series->setObjectName(QStringLiteral("driftSeries"));
    m_series->setPointsVisible(true);
    m_chart->addSeries(m_series);
    m_chart->legend()->hide();
    m_chart->setMargins(QMargins(4, 4, 4, 4));
    m_chart->setBackgroundRoundness(0);
    // Times and dates along the axis as the user's locale writes them.
    m_chart->setLocale(QLocale());
    m_timeAxis->setFormat(LocaleFormats::chartAxisFormat(QLocale()));
    m_timeAxis->setTickCount(4);
    m_offsetAxis->setLabelFormat(QStringLiteral("%+.0f"));
    // A narrow chart would cut "+1200" down to "+...".
    m_offsetAxis->setTruncateLabels(false);
    m_timeAxis->setTruncateLabels(false);
    m_offsetAxis->setTickCount(5);
    m_chart->addAxis(m_timeAxis, Qt::AlignBottom);
    m_chart->addAxis(m_offsetAxis, Qt::AlignLeft);
    m_series->attachAxis(m_timeAxis);
    m_series->attachAxis(m_offsetAxis);

    // The view takes the chart over.
    m_view = new QChartView(m_chart, this);
    m_view->setObjectName(QStringLiteral("driftChart"));
    m_view->setAccessibleName(tr("Recent corrections"));
    m_view->setRenderHint(QPainter::Antialiasing);
    m_view->setFocusPolicy(Qt::NoFocus);
    // Small enough for the page to fit a laptop's screen at 150 %; the
    // chart grows with the window.
    m_view->setMinimumHeight(56);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    followPalette();
    m_chart->setTitle(tr(NoSamplesTitle));
    showEmptyRange();
}

QSize DriftChart::sizeHint() const {
    constexpr int ComfortableHeight = 160; // px: five offset labels apart
    return {QWidget::sizeHint().width(), std::max(ComfortableHeight, minimumSizeHint().height())};
}

void DriftChart::showEmptyRange() {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    m_timeAxis->setRange(QDateTime::fromSecsSinceEpoch(now - 3600),
                         QDateTime::fromSecsSinceEpoch(now));
    m_offsetAxis->setRange(-1, 1);
    showWholeLabels();
}

void DriftChart::showWholeLabels() {
    // Whole ms where the ticks lie whole ms apart; a tenth below that, so
    // that no two ticks read alike.
    const bool narrow = m_offsetAxis->max() - m_offsetAxis->min() < 8.0;
    m_offsetAxis->setLabelFormat(narrow ? QStringLiteral("%+.1f") : QStringLiteral("%+.0f"));
}

void DriftChart::setSamples(const std::vector<DriftSample>& samples) {
    if (samples == m_shown) {
        return;
    }
    m_shown = samples;
    QList<QPointF> points;
    points.reserve(static_cast<qsizetype>(samples.size()));
    for (const DriftSample& sample : samples) {
        points.append(QPointF(static_cast<qreal>(sample.utcSeconds) * 1000.0,
                              static_cast<qreal>(sample.offsetMs)));
    }
    m_series->replace(points);
    if (samples.empty()) {
        m_chart->setTitle(tr(NoSamplesTitle));
        showEmptyRange();
        return;
    }
    m_chart->setTitle(tr(Title));

    // Time: the samples' span, at least an hour, with a little room either side.
    const auto [first, last] = std::minmax_element(
        samples.begin(), samples.end(),
        [](const DriftSample& a, const DriftSample& b) { return a.utcSeconds < b.utcSeconds; });
    const std::int64_t span = std::max<std::int64_t>(last->utcSeconds - first->utcSeconds, 3600);
    const std::int64_t pad = span / 20;
    m_timeAxis->setRange(QDateTime::fromSecsSinceEpoch(first->utcSeconds - pad),
                         QDateTime::fromSecsSinceEpoch(first->utcSeconds + span + pad));
    // Offsets: symmetric around zero, so the sign reads at a glance.
    std::int64_t largest = 1;
    for (const DriftSample& sample : samples) {
        largest = std::max<std::int64_t>(largest,
                                         sample.offsetMs < 0 ? -sample.offsetMs : sample.offsetMs);
    }
    const qreal bound = static_cast<qreal>(largest) * 1.1;
    m_offsetAxis->setRange(-bound, bound);
    m_offsetAxis->applyNiceNumbers();
    showWholeLabels();
}

void DriftChart::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Five offset labels need some 140 px; a chart squeezed by a small
    // screen keeps three (the extremes and zero), or the extremes alone,
    // rather than overlap them. The same across: a date and time per label.
    const int high = height();
    m_offsetAxis->setTickCount(high >= 140 ? 5 : high >= 100 ? 3 : 2);
    const int labelWidth = fontMetrics().horizontalAdvance(
        QLocale().toString(QDateTime::currentDateTime(), m_timeAxis->format()));
    m_timeAxis->setTickCount(std::clamp(width() / (labelWidth * 3 / 2 + 1), 2, 4));
}

void DriftChart::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        followPalette();
    }
}

void DriftChart::followPalette() {
    // A dark window gets the dark chart; the colours of the window otherwise.
    const QPalette colours = palette();
    const bool dark = colours.color(QPalette::Window).lightness() < 128;
    m_chart->setTheme(dark ? QChart::ChartThemeDark : QChart::ChartThemeLight);
    m_chart->setBackgroundBrush(colours.brush(QPalette::Base));
    m_chart->setTitleBrush(colours.brush(QPalette::Text));
    for (QAbstractAxis* axis : m_chart->axes()) {
        axis->setLabelsBrush(colours.brush(QPalette::Text));
        axis->setLinePenColor(colours.color(QPalette::Text));
        axis->setGridLineColor(colours.color(QPalette::Mid));
    }
    m_series->setPen(QPen(colours.color(QPalette::Highlight), 2));
}

} // namespace quorvex::ui
