#include "StatisticsChartPlugin.h"

#include "StatisticsCharts.h"
#include "core/AppPaths.h"

#include <QLoggingCategory>
#include <QPluginLoader>

namespace mireva {

namespace {
Q_LOGGING_CATEGORY(lcCharts, "mireva.profile.charts")
}

StatisticsChartPlugin::StatisticsChartPlugin(QString pluginPath)
    : m_pluginPath(std::move(pluginPath)) {}

StatisticsChartPlugin::~StatisticsChartPlugin() = default;

QString StatisticsChartPlugin::defaultPluginPath() {
    return pluginPath(QStringLiteral("mireva-charts"), QStringLiteral(MIREVA_INSTALLED_PLUGIN_DIR));
}

StatisticsChartPlugin& StatisticsChartPlugin::shared() {
    // Never destroyed: the plugin's code must outlive every chart, up to the program's end.
    static auto* plugin = new StatisticsChartPlugin(defaultPluginPath());
    return *plugin;
}

StatisticsChartFactory* StatisticsChartPlugin::factory() {
    if (m_tried)
        return m_factory;
    m_tried = true;
    m_loader = std::make_unique<QPluginLoader>(m_pluginPath);
    m_factory = qobject_cast<StatisticsChartFactory*>(m_loader->instance());
    if (!m_factory)
        qCWarning(lcCharts).noquote() << "no statistics charts:" << m_loader->errorString();
    return m_factory;
}

} // namespace mireva
