/*
 * Loads the plugin at most once: instance() marks the first attempt, creates a QPluginLoader only
 * for a non-empty path, and keeps either the root object or the reason it failed.
 */
#include "LazyPlugin.h"

#include <QPluginLoader>

namespace mireva {

LazyPlugin::LazyPlugin(QString path)
    : m_path(std::move(path)) {}

LazyPlugin::~LazyPlugin() = default;

QObject* LazyPlugin::instance() {
    if (m_tried)
        return m_root;
    m_tried = true;
    if (m_path.isEmpty()) {
        m_why = QStringLiteral("this build has no such plugin");
        return nullptr;
    }
    m_loader = std::make_unique<QPluginLoader>(m_path);
    m_root = m_loader->instance();
    if (!m_root)
        m_why = m_loader->errorString();
    return m_root;
}

} // namespace mireva
