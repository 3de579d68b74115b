#include "WebFrame.h"

#include "core/AppPaths.h"

#include <QLoggingCategory>
#include <QPluginLoader>

namespace mireva {

Q_LOGGING_CATEGORY(lcWebFrame, "mireva.webframe")

WebFrameLoader::WebFrameLoader(QString pluginPath, std::function<void()> beforeLoad, QObject* parent)
    : QObject(parent)
    , m_pluginPath(std::move(pluginPath))
    , m_beforeLoad(std::move(beforeLoad)) {}

WebFrameLoader::~WebFrameLoader() = default; // the plugin stays loaded until the program ends

QString WebFrameLoader::defaultPluginPath(const QString& installedDir) {
    const QString chosen = qEnvironmentVariable("MIREVA_WEBFRAME");
    if (chosen == QLatin1String("off"))
        return {};
    if (!chosen.isEmpty())
        return chosen;
    return pluginPath(QStringLiteral("mireva-webframe"), installedDir);
}

QWidget* WebFrameLoader::createFrame(const QUrl& url, QWidget* parent) {
    if (!m_tried) {
        m_tried = true;
        if (!m_pluginPath.isEmpty()) {
            if (m_beforeLoad)
                m_beforeLoad();
            m_loader = std::make_unique<QPluginLoader>(m_pluginPath);
            m_factory = qobject_cast<WebFrameFactory*>(m_loader->instance());
            if (!m_factory)
                qCInfo(lcWebFrame) << "no embedded web frame:" << m_loader->errorString();
        }
    }
    return m_factory ? m_factory->createFrame(url, parent) : nullptr;
}

} // namespace mireva
