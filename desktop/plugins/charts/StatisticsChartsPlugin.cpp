/*
 * Plugin factory that returns the Qt Charts ring and bar charts, each created under the caller's
 * parent widget.
 */
#include "StatisticsChartsPlugin.h"

#include "CompletionRingChart.h"
#include "FocusBarsChart.h"

namespace mireva {

CompletionChart* StatisticsChartsPlugin::createCompletionChart(QWidget* parent) {
    return new CompletionRingChart(parent);
}

FocusChart* StatisticsChartsPlugin::createFocusChart(QWidget* parent) {
    return new FocusBarsChart(parent);
}

} // namespace mireva
