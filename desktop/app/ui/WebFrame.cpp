/*
 * Loads the web-frame plugin on the first createFrame call rather than at start, runs the
 * beforeLoad hook just before that first attempt, and hands frame creation to the plugin's
 * factory. When the plugin is absent or fails to load, callers get null.
 */
#include "WebFrame.h"

#include "core/AppPaths.h"
#include "core/LazyPlugin.h"

#include <QLoggingCategory>

namespace mireva {

Q_LOGGING_CATEGORY(lcWebFrame, "mireva.webframe")

WebFrameLoader::WebFrameLoader(QString pluginPath, std::function<void()> beforeLoad, QObject* parent)
    : QObject(parent)
    , m_plugin(std::make_unique<LazyPlugin>(std::move(pluginPath)))
    , m_beforeLoad(std::move(beforeLoad)) {}

WebFrameLoader::~WebFrameLoader() = default; // the plugin stays loaded until the program ends

QString WebFrameLoader::defaultPluginPath() {
    // "off" means no plugin and gives an empty path. Any other non-empty value is used as the path
    // as given. Unset or empty falls back to pluginPath.
    const QString chosen = qEnvironmentVariable("MIREVA_WEBFRAME");
    if (chosen == QLatin1String("off"))
        return {};
    if (!chosen.isEmpty())
        return chosen;
    return pluginPath(QStringLiteral("mireva-webframe"));
}

QWidget* WebFrameLoader::createFrame(const QUrl& url, QWidget* parent) {
    // Gated on isTried, so the hook and the log line happen only on the first attempt. A build
    // without a path skips both and gets no factory.
    if (!m_plugin->isTried() && m_plugin->hasPath()) {
        if (m_beforeLoad)
            m_beforeLoad();
        if (!m_plugin->load<WebFrameFactory>())
            qCInfo(lcWebFrame) << "no embedded web frame:" << m_plugin->why();
    }
    WebFrameFactory* factory = m_plugin->load<WebFrameFactory>();
    // A null factory gives null, and the caller opens the page elsewhere.
    return factory ? factory->createFrame(url, parent) : nullptr;
}

} // namespace mireva
