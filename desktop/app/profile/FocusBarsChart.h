#pragma once

#include "ProfileStatistics.h"

#include <QWidget>

class QBarCategoryAxis;
class QBarSeries;
class QBarSet;
class QChart;
class QChartView;
class QValueAxis;

namespace mireva {

class Appearance;
class RoundedBarsItem;

// The focus minutes of the last seven days as bars, today on the right. It redraws only
// when the bars' days or minutes change.
class FocusBarsChart : public QWidget {
    Q_OBJECT
public:
    static constexpr int BarWidth = 14;
    static constexpr int GrowMs = 800;

    explicit FocusBarsChart(Appearance& appearance, QWidget* parent = nullptr);

    void setBars(const QList<FocusDayBar>& bars);
    const QList<FocusDayBar>& bars() const { return m_bars; }
    int redrawCount() const { return m_redraws; }

    QBarSet* barSet() const { return m_set; }
    QBarCategoryAxis* dayAxis() const { return m_days; }
    QValueAxis* minuteAxis() const { return m_minutes; }
    QChartView* chartView() const { return m_view; }
    RoundedBarsItem* barsItem() const { return m_painted; }

private:
    void fitBars();

    Appearance& m_appearance;
    QChart* m_chart;
    QChartView* m_view;
    QBarSeries* m_series;
    QBarSet* m_set;
    QBarCategoryAxis* m_days;
    QValueAxis* m_minutes;
    RoundedBarsItem* m_painted;
    QList<FocusDayBar> m_bars;
    int m_redraws = 0;
};

} // namespace mireva
