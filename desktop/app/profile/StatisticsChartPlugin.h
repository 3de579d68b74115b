#pragma once

#include "core/LazyPlugin.h"

#include <QString>

namespace mireva {

class StatisticsChartFactory;

// Finds and loads the charts plugin ("mireva-charts"), once, when a chart is first asked for.
// Without it the profile shows its figures without charts; the failed load logs one warning.
class StatisticsChartPlugin {
public:
    // pluginPath: the plugin's file without its suffix.
    explicit StatisticsChartPlugin(QString pluginPath);
    ~StatisticsChartPlugin(); // the plugin stays loaded until the program ends

    // The plugin next to the program when there is one there (a build), else the installed one.
    static QString defaultPluginPath();
    // The process's, at the default path.
    static StatisticsChartPlugin& shared();

    // Null when the plugin is missing or did not load.
    StatisticsChartFactory* factory();

private:
    LazyPlugin m_plugin;
};

} // namespace mireva
