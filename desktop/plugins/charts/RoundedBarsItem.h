#pragma once

#include <QColor>
#include <QGraphicsObject>
#include <QList>
#include <QPainterPath>

class QAbstractSeries;
class QChart;
class QVariantAnimation;

namespace mireva {

// Paints a bar series' bars with rounded top corners over the chart's plot area, since
// the chart draws them square. The series stays in the chart for the axes and the bar
// positions; its own bars are drawn clear. Height changes grow from the old heights.
class RoundedBarsItem : public QGraphicsObject {
    Q_OBJECT
public:
    static constexpr qreal Radius = 3;

    RoundedBarsItem(QChart* chart, QAbstractSeries* series, qreal barWidth, int growMs);

    void setColor(const QColor& color);
    // The bars' values, one per category; a change grows the bars to them.
    void setValues(const QList<qreal>& values);
    // The bar of category index as last painted, in scene coordinates.
    QRectF barRect(qsizetype index) const;
    // Its outline as painted: the top corners rounded, the base square.
    QPainterPath barPath(qsizetype index) const;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    qreal shownValue(qsizetype index) const;

    QChart* m_chart;
    QAbstractSeries* m_series;
    qreal m_barWidth;
    QColor m_color;
    QList<qreal> m_from;
    QList<qreal> m_to;
    qreal m_progress = 1;
    QVariantAnimation* m_grow;
};

} // namespace mireva
