#pragma once

#include "profile/StatisticsCharts.h"

#include <QWidget>

#include <optional>

class QLabel;
class QPieSeries;
class QPieSlice;
class QChart;
class QChartView;

namespace mireva {

// The completion ring: completed against open tasks as a doughnut with the rate in its
// centre and a legend under it. It redraws only when the figures or the theme change.
class CompletionRingChart : public QWidget, public CompletionChart {
    Q_OBJECT
public:
    static constexpr int InnerRadius = 42;
    static constexpr int OuterRadius = 58;
    static constexpr double GapDegrees = 4;

    explicit CompletionRingChart(QWidget* parent = nullptr);

    QWidget* widget() override { return this; }
    void setFigures(const RangeFigures& figures) override;
    void setColours(const ChartColours& colours) override;
    const std::optional<RangeFigures>& figures() const { return m_figures; }
    // How often the series were given new values (tests: redraws follow changes only).
    int redrawCount() const { return m_redraws; }

    QPieSeries* series() const { return m_series; }
    QChartView* chartView() const { return m_view; }
    QLabel* rateLabel() const { return m_rate; }
    QLabel* legendLabel() const { return m_legend; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void restyle();
    void fitRing();
    void showTip(QPieSlice* slice, bool hovered);

    ChartColours m_colours;
    QChart* m_chart;
    QChartView* m_view;
    QPieSeries* m_series;
    QPieSlice* m_completed;
    QPieSlice* m_gapAfterCompleted;
    QPieSlice* m_open;
    QPieSlice* m_gapAfterOpen;
    QLabel* m_rate;
    QLabel* m_legend;
    std::optional<RangeFigures> m_figures;
    int m_redraws = 0;
};

} // namespace mireva
