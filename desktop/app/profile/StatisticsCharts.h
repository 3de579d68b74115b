#pragma once

#include "ChartFigures.h"

#include <QColor>
#include <QList>
#include <QtPlugin>

class QWidget;

namespace mireva {

// The theme colours the charts follow.
struct ChartColours {
    bool dark = false;
    QColor text;
    QColor textMuted;
};

// The completion ring: completed against open tasks, the rate in its centre, a legend under it.
class CompletionChart {
public:
    virtual ~CompletionChart() = default;
    virtual QWidget* widget() = 0;
    virtual void setFigures(const RangeFigures& figures) = 0;
    virtual void setColours(const ChartColours& colours) = 0;
};

// The focus minutes of the last seven days as bars, today on the right.
class FocusChart {
public:
    virtual ~FocusChart() = default;
    virtual QWidget* widget() = 0;
    virtual void setBars(const QList<FocusDayBar>& bars) = 0;
    virtual void setColours(const ChartColours& colours) = 0;
};

// Makes the profile's statistics charts. They are drawn with Qt Charts, which lives in a
// plugin loaded when the profile first shows, so a run that never opens it never maps it.
class StatisticsChartFactory {
public:
    virtual ~StatisticsChartFactory() = default;
    // Each chart's widget is owned by parent.
    virtual CompletionChart* createCompletionChart(QWidget* parent) = 0;
    virtual FocusChart* createFocusChart(QWidget* parent) = 0;
};

} // namespace mireva

#define MirevaStatisticsChartFactory_iid "com.halvane.korvix.StatisticsChartFactory/1"
Q_DECLARE_INTERFACE(mireva::StatisticsChartFactory, MirevaStatisticsChartFactory_iid)
