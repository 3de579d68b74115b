/*
 * Wraps a LazyPlugin that loads the statistics chart factory on first request. shared() keeps one
 * process-wide instance at the default path, and factory() logs why the load failed, once.
 */
#include "StatisticsChartPlugin.h"

#include "StatisticsCharts.h"
#include "core/AppPaths.h"

#include <QLoggingCategory>

namespace mireva {

namespace {
Q_LOGGING_CATEGORY(lcCharts, "mireva.profile.charts")
}

StatisticsChartPlugin::StatisticsChartPlugin(QString pluginPath)
    : m_plugin(std::move(pluginPath)) {}

StatisticsChartPlugin::~StatisticsChartPlugin() = default;

QString StatisticsChartPlugin::defaultPluginPath() {
    return pluginPath(QStringLiteral("mireva-charts"));
}

StatisticsChartPlugin& StatisticsChartPlugin::shared() {
    // Never destroyed: the plugin's code must outlive every chart, up to the program's end.
    static auto* plugin = new StatisticsChartPlugin(defaultPluginPath());
    return *plugin;
}

StatisticsChartFactory* StatisticsChartPlugin::factory() {
    // isTried() is read before load(), so only the call that makes the first attempt can warn;
    // later failed calls return null silently.
    const bool first = !m_plugin.isTried();
    auto* factory = m_plugin.load<StatisticsChartFactory>();
    if (first && !factory)
        qCWarning(lcCharts).noquote() << "no statistics charts:" << m_plugin.why();
    return factory;
}

} // namespace mireva
