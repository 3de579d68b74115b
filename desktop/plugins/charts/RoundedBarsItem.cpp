/*
 * Draws a bar series' bars as rounded-top paths over the chart and animates their heights.
 * setValues records where each bar currently stands and restarts a 0-to-1 animation, and
 * shownValue blends from those heights toward the targets by the current progress. barRect maps
 * each category index and its blended value into this item's coordinates through the chart's
 * series mapping, and barPath rounds that rectangle's top corners. paint fills every non-empty
 * path in one colour. The plot-area signal refreshes the geometry, since every bar position and
 * the bounding box follow the plot area.
 */
#include "RoundedBarsItem.h"

#include <QChart>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace mireva {

RoundedBarsItem::RoundedBarsItem(QChart* chart, QAbstractSeries* series, qreal barWidth, int growMs)
    : m_chart(chart)
    , m_series(series)
    , m_barWidth(barWidth)
    , m_grow(new QVariantAnimation(this)) {
    // Stacking above the chart makes these bars cover whatever the chart itself paints in the plot
    // area.
    setZValue(chart->zValue() + 10);
    m_grow->setStartValue(0.0);
    m_grow->setEndValue(1.0);
    m_grow->setDuration(growMs);
    m_grow->setEasingCurve(QEasingCurve::OutQuart);
    // Each animation step stores the eased progress and repaints. The OutQuart curve puts most of
    // the growth early in the GrowMs span.
    connect(m_grow, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_progress = value.toReal();
        update();
    });
    // boundingRect follows the plot area, so the scene must be told of the geometry change before
    // the repaint.
    connect(chart, &QChart::plotAreaChanged, this, [this] {
        prepareGeometryChange();
        update();
    });
}

void RoundedBarsItem::setColor(const QColor& color) {
    m_color = color;
    update();
}

void RoundedBarsItem::setValues(const QList<qreal>& values) {
    QList<qreal> from;
    // Existing bars start from their current, possibly mid-animation, height, and new ones start
    // from zero. For example, old targets {10, 20} halfway up from {0, 0}, then new values {30,
    // 30, 30}, gives start heights {5, 10, 0}.
    for (qsizetype i = 0; i < values.size(); ++i)
        from << (i < m_to.size() ? shownValue(i) : 0.0);
    m_from = from;
    m_to = values;
    // Stopping and resetting progress before the restart makes the first repaint show the start
    // heights, not the new targets.
    m_grow->stop();
    m_progress = 0;
    m_grow->start();
    update();
}

qreal RoundedBarsItem::shownValue(qsizetype index) const {
    const qreal from = index < m_from.size() ? m_from[index] : 0.0;
    // The result is linear in progress, so at progress 1 it equals the target. The index must be
    // below m_to's size, and a missing start value counts as 0.
    return from + (m_to[index] - from) * m_progress;
}

QRectF RoundedBarsItem::barRect(qsizetype index) const {
    if (index < 0 || index >= m_to.size())
        return {};
    // x is the category's centre and the bar is m_barWidth wide around it. With a negative value
    // the top maps below the base, std::min keeps the base, and the bar has zero height, so
    // barPath skips it.
    const QPointF base = m_chart->mapToPosition(QPointF(qreal(index), 0), m_series);
    const QPointF top = m_chart->mapToPosition(QPointF(qreal(index), shownValue(index)), m_series);
    const QRectF bar(QPointF(base.x() - m_barWidth / 2, std::min(top.y(), base.y())),
                     QPointF(base.x() + m_barWidth / 2, base.y()));
    return mapRectFromScene(bar);
}

QRectF RoundedBarsItem::boundingRect() const {
    // The rectangle is widened by a bar width on each side and 1 on top and bottom, so the edge
    // bars and antialiased rims stay inside it.
    return mapRectFromScene(m_chart->plotArea()).adjusted(-m_barWidth, -1, m_barWidth, 1);
}

QPainterPath RoundedBarsItem::barPath(qsizetype index) const {
    const QRectF bar = barRect(index);
    QPainterPath path;
    if (bar.height() <= 0)
        return path;
    // A bar lower than the radius rounds less.
    const qreal r = std::min({Radius, bar.height(), bar.width() / 2});
    // The path runs up the left side, arcs the top-left corner from 180 to 90 degrees, crosses the
    // top, arcs the top-right corner from 90 to 0 degrees, then comes down the right side. The
    // base stays square.
    path.moveTo(bar.bottomLeft());
    path.lineTo(bar.left(), bar.top() + r);
    path.arcTo(QRectF(bar.left(), bar.top(), 2 * r, 2 * r), 180, -90);
    path.lineTo(bar.right() - r, bar.top());
    path.arcTo(QRectF(bar.right() - 2 * r, bar.top(), 2 * r, 2 * r), 90, -90);
    path.lineTo(bar.bottomRight());
    path.closeSubpath();
    return path;
}

void RoundedBarsItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    // With no pen the outlines are not stroked, so each bar's size is exactly its filled path.
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_color);
    for (qsizetype i = 0; i < m_to.size(); ++i) {
        const QPainterPath path = barPath(i);
        if (!path.isEmpty())
            painter->drawPath(path);
    }
}

} // namespace mireva
