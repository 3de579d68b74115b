#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QPluginLoader;

namespace mireva {

// A plugin the program loads the first time it is asked for, once, and keeps loaded until the
// program ends (what it made may still run its code).
class LazyPlugin {
public:
    // path: the plugin's file without its suffix; empty: this build has none.
    explicit LazyPlugin(QString path);
    ~LazyPlugin();

    bool hasPath() const { return !m_path.isEmpty(); }
    bool isTried() const { return m_tried; }

    // The plugin as Interface; null when this build has none, it did not load or it is not one,
    // and why() says which. The first call loads it.
    template <class Interface> Interface* load() {
        QObject* root = instance();
        auto* found = qobject_cast<Interface*>(root);
        if (root && !found)
            m_why = QStringLiteral("%1 is not the expected plugin").arg(m_path);
        return found;
    }
    const QString& why() const { return m_why; }

private:
    QObject* instance();

    QString m_path;
    std::unique_ptr<QPluginLoader> m_loader;
    QObject* m_root = nullptr;
    QString m_why;
    bool m_tried = false;
};

} // namespace mireva
