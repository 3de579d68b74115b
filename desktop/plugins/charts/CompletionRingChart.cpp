/*
 * Draws completed against open counts as a Qt Charts doughnut of four slices in this order:
 * completed, a transparent gap, open, and another transparent gap. A label centred over the view
 * shows the rate, and a rich-text legend sits below. setFigures changes slice values only when the
 * figures differ and counts each redraw. restyle rebuilds colours, stylesheets and legend text
 * from m_colours and m_figures, and both setters call it. fitRing turns the fixed pixel radii into
 * fractions of the plot area whenever that area or the widget size changes.
 */
#include "CompletionRingChart.h"

#include <QChart>
#include <QChartView>
#include <QCursor>
#include <QGraphicsLayout>
#include <QLabel>
#include <QPieSeries>
#include <QPieSlice>
#include <QToolTip>
#include <QVBoxLayout>

namespace mireva {

namespace {

// Shared by the completed slice and its legend dot.
const QColor CompletedColor(QStringLiteral("#6366F1"));

QColor openColor(bool dark) {
    return dark ? QColor(QStringLiteral("#2a2a2c")) : QColor(QStringLiteral("#F0F0F0"));
}

QPieSlice* addSlice(QPieSeries* series, const QString& name) {
    // Slices start at value 0, so the ring is empty until figures arrive.
    auto* slice = new QPieSlice(name, 0);
    slice->setBorderWidth(0);
    slice->setPen(Qt::NoPen);
    slice->setLabelVisible(false);
    series->append(slice);
    return slice;
}

} // namespace

CompletionRingChart::CompletionRingChart(QWidget* parent)
    : QWidget(parent) {
    setAccessibleName(QStringLiteral("完成率"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    m_chart = new QChart;
    m_chart->setBackgroundVisible(false);
    m_chart->setMargins(QMargins(0, 0, 0, 0));
    m_chart->layout()->setContentsMargins(0, 0, 0, 0);
    m_chart->legend()->hide();
    m_chart->setAnimationOptions(QChart::SeriesAnimations);
    m_series = new QPieSeries;
    m_completed = addSlice(m_series, QStringLiteral("已完成"));
    m_gapAfterCompleted = addSlice(m_series, QString());
    m_open = addSlice(m_series, QStringLiteral("未完成"));
    m_gapAfterOpen = addSlice(m_series, QString());
    m_chart->addSeries(m_series); // applies the chart theme's colours: ours come after
    // Only the gaps are cleared here; restyle colours the other two slices later, after addSeries
    // has applied the theme.
    for (QPieSlice* gap : {m_gapAfterCompleted, m_gapAfterOpen}) {
        gap->setBrush(Qt::NoBrush);
        gap->setPen(Qt::NoPen);
    }
    // Hovering a slice shows or hides the tooltip in showTip.
    connect(m_series, &QPieSeries::hovered, this, &CompletionRingChart::showTip);

    m_view = new QChartView(m_chart, this);
    m_view->setObjectName(QStringLiteral("completionRing"));
    m_view->setRenderHint(QPainter::Antialiasing);
    m_view->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    m_view->setFocusPolicy(Qt::NoFocus);
    m_view->viewport()->setFocusPolicy(Qt::NoFocus);
    // The ring's diameter is 116, plus 4 gives a minimum of 120 pixels.
    m_view->setMinimumHeight(2 * OuterRadius + 4);
    column->addWidget(m_view, 1);

    // The rate sits over the ring's centre.
    m_rate = new QLabel(m_view);
    m_rate->setObjectName(QStringLiteral("ringRate"));
    m_rate->setAlignment(Qt::AlignCenter);
    // Lets the mouse reach the slices under the label so hover tooltips still work.
    m_rate->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_legend = new QLabel(this);
    m_legend->setObjectName(QStringLiteral("ringLegend"));
    m_legend->setAlignment(Qt::AlignCenter);
    m_legend->setTextFormat(Qt::RichText);
    column->addWidget(m_legend);

    connect(m_chart, &QChart::plotAreaChanged, this, &CompletionRingChart::fitRing);
    // Before any figures are set, the legend reads 0 completed and 0 open.
    restyle();
}

void CompletionRingChart::setColours(const ChartColours& colours) {
    m_colours = colours;
    restyle();
}

void CompletionRingChart::setFigures(const RangeFigures& figures) {
    // Identical figures return here and leave redrawCount unchanged.
    if (m_figures == figures)
        return;
    m_figures = figures;
    ++m_redraws;
    // Completed counts above the total give 0 open rather than a negative slice.
    const int open = std::max(0, figures.total - figures.completed);
    // The gaps are transparent slices of 4 degrees each, only when there is something to part.
    const double gap =
        figures.total > 0 ? (figures.completed + open) * GapDegrees / (360.0 - 2 * GapDegrees) : 0;
    m_completed->setValue(figures.completed);
    m_open->setValue(open);
    m_gapAfterCompleted->setValue(gap);
    m_gapAfterOpen->setValue(gap);
    // The rate comes from the figures as they are and is not computed from the counts.
    m_rate->setText(QStringLiteral("%1%").arg(figures.rate));
    restyle();
    setAccessibleDescription(QStringLiteral("完成率 %1%，已完成 %2 项，待办 %3 项")
                                 .arg(figures.rate)
                                 .arg(figures.completed)
                                 .arg(open));
}

void CompletionRingChart::restyle() {
    const ChartColours& p = m_colours;
    m_completed->setColor(CompletedColor);
    m_open->setColor(openColor(p.dark));
    for (QPieSlice* slice : {m_completed, m_open})
        slice->setPen(Qt::NoPen);
    m_rate->setStyleSheet(
        QStringLiteral("color: %1; font-size: 15pt; font-weight: 700; background: transparent;")
            .arg(p.text.name()));
    // Counts are recomputed from m_figures so that a theme change alone still refreshes the
    // legend.
    const int completed = m_figures ? m_figures->completed : 0;
    const int open = m_figures ? std::max(0, m_figures->total - m_figures->completed) : 0;
    m_legend->setText(QStringLiteral("<span style='color:%1'>●</span> %2 完成&nbsp;&nbsp;&nbsp;"
                                     "<span style='color:%3'>●</span> %4 待办")
                          .arg(CompletedColor.name())
                          .arg(completed)
                          .arg(p.dark ? QStringLiteral("#5a5a5e") : QStringLiteral("#d4d4d8"))
                          .arg(open));
    m_legend->setStyleSheet(QStringLiteral("color: %1; font-size: 9pt;").arg(p.textMuted.name()));
}

void CompletionRingChart::fitRing() {
    // The series sizes are fractions of the plot area; the radii are fixed in pixels.
    const QRectF area = m_chart->plotArea();
    const qreal side = std::min(area.width(), area.height());
    // Skips the fit until the layout has given the chart an area, avoiding a division by zero.
    if (side <= 0)
        return;
    // With a 200-pixel side, the pie is 116/200 = 0.58 and the hole 84/200 = 0.42. Below 116
    // pixels both are clamped to 1.
    m_series->setPieSize(std::min(1.0, 2.0 * OuterRadius / side));
    m_series->setHoleSize(std::min(1.0, 2.0 * InnerRadius / side));
    // The label is as wide as the hole (84 pixels) and 32 high, centred on the whole view rather
    // than the plot area.
    const QSize rate(2 * InnerRadius, 32);
    m_rate->setGeometry(
        QRect(QPoint(0, 0), rate)
            .translated(m_view->width() / 2 - rate.width() / 2, m_view->height() / 2 - rate.height() / 2));
}

void CompletionRingChart::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The rate label is centred on the view size, so a resize has to refit it even if the plot
    // area is unchanged.
    fitRing();
}

void CompletionRingChart::showTip(QPieSlice* slice, bool hovered) {
    // Gap slices and hover-out both hide the tooltip.
    if (!hovered || (slice != m_completed && slice != m_open)) {
        QToolTip::hideText();
        return;
    }
    QToolTip::showText(
        QCursor::pos(),
        QStringLiteral("%1\n数量: %2 项").arg(slice->label()).arg(static_cast<int>(slice->value())), this);
}

} // namespace mireva
