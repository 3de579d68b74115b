/*
 * Shows minutes of focus per day as bars over a category axis of day labels and a minutes axis.
 * The QBarSeries is kept at zero opacity; it holds the values that drive the axes and layout. A
 * RoundedBarsItem, built from the chart, series, BarWidth and GrowMs, is added to the same scene
 * and given the same values by setBars. setBars skips identical input, resets the categories only
 * when the labels change, reuses and trims bar-set entries, and rescales the axis. fitBars keeps
 * bars at BarWidth pixels as the plot area changes.
 */
#include "FocusBarsChart.h"

#include "RoundedBarsItem.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QGraphicsLayout>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>

namespace mireva {

namespace {

const QColor BarColor(QStringLiteral("#6366F1"));
// Colour for both axes' labels in both themes.
const QColor TickColor(QStringLiteral("#B0B0B0"));

QColor gridColor(bool dark) {
    return dark ? QColor(QStringLiteral("#3a3a3c")) : QColor(QStringLiteral("#EEEEEE"));
}

void styleAxis(QAbstractAxis* axis) {
    axis->setLineVisible(false);
    QFont font = axis->labelsFont();
    // Axis labels are set to 9 pixels regardless of the default font.
    font.setPixelSize(9);
    axis->setLabelsFont(font);
    axis->setLabelsBrush(TickColor);
}

} // namespace

FocusBarsChart::FocusBarsChart(QWidget* parent)
    : QWidget(parent) {
    setAccessibleName(QStringLiteral("近 7 日专注"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    m_chart = new QChart;
    m_chart->setBackgroundVisible(false);
    m_chart->setMargins(QMargins(0, 0, 0, 0));
    m_chart->layout()->setContentsMargins(0, 0, 0, 0);
    m_chart->legend()->hide();

    m_series = new QBarSeries;
    m_set = new QBarSet(QStringLiteral("时长"));
    m_series->append(m_set);
    m_chart->addSeries(m_series); // applies the chart theme's colours: ours come after
    // The set keeps the bars' colour for readers of the series; the painted item draws them
    // with round tops, so the chart's own square bars stay clear.
    m_set->setColor(BarColor);
    m_set->setBorderColor(BarColor);
    m_set->setPen(Qt::NoPen);
    m_series->setOpacity(0);

    m_days = new QBarCategoryAxis;
    m_days->setGridLineVisible(false);
    styleAxis(m_days);
    m_minutes = new QValueAxis;
    m_minutes->setLabelFormat(QStringLiteral("%d"));
    m_minutes->setTickCount(4);
    // Starts with the light-theme colour; setColours later swaps only the colour and keeps the
    // dash and cosmetic width.
    QPen grid(gridColor(false));
    grid.setDashPattern({3, 3});
    // Cosmetic keeps the dashed grid one device pixel wide under any view scaling.
    grid.setCosmetic(true);
    m_minutes->setGridLinePen(grid);
    m_minutes->setMinorGridLineVisible(false);
    styleAxis(m_minutes);
    m_chart->addAxis(m_days, Qt::AlignBottom);
    m_chart->addAxis(m_minutes, Qt::AlignLeft);
    // The axes are attached only after both are added to the chart, which Qt Charts requires.
    m_series->attachAxis(m_days);
    m_series->attachAxis(m_minutes);

    m_view = new QChartView(m_chart, this);
    m_view->setObjectName(QStringLiteral("focusBars"));
    m_view->setRenderHint(QPainter::Antialiasing);
    m_view->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    m_view->setFocusPolicy(Qt::NoFocus);
    m_view->viewport()->setFocusPolicy(Qt::NoFocus);
    column->addWidget(m_view);
    m_painted = new RoundedBarsItem(m_chart, m_series, BarWidth, GrowMs);
    m_painted->setColor(BarColor);
    m_view->scene()->addItem(m_painted);
    connect(m_chart, &QChart::plotAreaChanged, this, &FocusBarsChart::fitBars);
}

// Only the grid follows the theme; bar and tick colours stay fixed.
void FocusBarsChart::setColours(const ChartColours& colours) {
    QPen grid = m_minutes->gridLinePen();
    grid.setColor(gridColor(colours.dark));
    m_minutes->setGridLinePen(grid);
}

void FocusBarsChart::setBars(const QList<FocusDayBar>& bars) {
    if (bars == m_bars)
        return;
    // Compares labels alone, so a change in minutes for the same days keeps the axis categories.
    const bool sameDays =
        bars.size() == m_bars.size() &&
        std::equal(bars.cbegin(), bars.cend(), m_bars.cbegin(),
                   [](const FocusDayBar& a, const FocusDayBar& b) { return a.label == b.label; });
    m_bars = bars;
    ++m_redraws;
    if (!sameDays) {
        QStringList labels;
        for (const FocusDayBar& bar : bars)
            labels << bar.label;
        m_days->setCategories(labels);
    }
    int top = 0;
    QStringList spoken;
    QList<qreal> values;
    // Reuses existing entries, appends new ones, then trims the surplus. Going from 7 bars to 5
    // calls remove(5, 2).
    for (qsizetype i = 0; i < bars.size(); ++i) {
        if (i < m_set->count())
            m_set->replace(i, bars[i].minutes);
        else
            m_set->append(bars[i].minutes);
        values << bars[i].minutes;
        top = std::max(top, bars[i].minutes);
        spoken << QStringLiteral("%1 %2 分钟").arg(bars[i].label).arg(bars[i].minutes);
    }
    if (m_set->count() > bars.size())
        m_set->remove(static_cast<int>(bars.size()), static_cast<int>(m_set->count() - bars.size()));
    // Round the scale up to a multiple of 3 so the three grid steps fall on whole minutes.
    const int ceiling = std::max(3, (top + 2) / 3 * 3);
    m_minutes->setRange(0, ceiling);
    setAccessibleDescription(spoken.join(QStringLiteral("，")));
    // The painted item gets the same values the hidden series holds.
    m_painted->setValues(values);
    // The number of bars changes the width per day, so the bar width is refitted here as well.
    fitBars();
}

void FocusBarsChart::fitBars() {
    // Plot width is shared among the days, at least one. For 280 pixels and 7 bars, each day gets
    // 40 pixels and the fraction is BarWidth/40, capped at 1. A zero-width plot area is skipped.
    const qreal perDay = m_chart->plotArea().width() / std::max<qsizetype>(1, m_bars.size());
    if (perDay > 0)
        m_series->setBarWidth(std::min(1.0, BarWidth / perDay));
}

} // namespace mireva
