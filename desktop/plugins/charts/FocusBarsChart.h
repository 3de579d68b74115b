#pragma once

#include "profile/StatisticsCharts.h"

#include <QWidget>

class QBarCategoryAxis;
class QBarSeries;
class QBarSet;
class QChart;
class QChartView;
class QValueAxis;

namespace mireva {

class RoundedBarsItem;

// The focus minutes of the last seven days as bars, today on the right. It redraws only
// when the bars' days or minutes change.
class FocusBarsChart : public QWidget, public FocusChart {
    Q_OBJECT
public:
    static constexpr int BarWidth = 14;
    static constexpr int GrowMs = 800;

    explicit FocusBarsChart(QWidget* parent = nullptr);

    QWidget* widget() override { return this; }
    void setBars(const QList<FocusDayBar>& bars) override;
    void setColours(const ChartColours& colours) override;
    const QList<FocusDayBar>& bars() const { return m_bars; }
    int redrawCount() const { return m_redraws; }

    QBarSet* barSet() const { return m_set; }
    QBarCategoryAxis* dayAxis() const { return m_days; }
    QValueAxis* minuteAxis() const { return m_minutes; }
    QChartView* chartView() const { return m_view; }
    RoundedBarsItem* barsItem() const { return m_painted; }

private:
    void fitBars();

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
