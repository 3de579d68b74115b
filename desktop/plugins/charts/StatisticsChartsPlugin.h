#pragma once

#include "profile/StatisticsCharts.h"

#include <QObject>

namespace mireva {

// Makes the profile's charts with Qt Charts.
class StatisticsChartsPlugin : public QObject, public StatisticsChartFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID MirevaStatisticsChartFactory_iid)
    Q_INTERFACES(mireva::StatisticsChartFactory)
public:
    CompletionChart* createCompletionChart(QWidget* parent) override;
    FocusChart* createFocusChart(QWidget* parent) override;
};

} // namespace mireva
