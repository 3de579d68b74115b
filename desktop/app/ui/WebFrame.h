#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtPlugin>

#include <functional>
#include <memory>

class QWidget;

namespace mireva {

class LazyPlugin;

// Makes embedded web frames. The web engine is large (linking it costs some 80 MiB of
// memory at start), so it lives in a plugin that is loaded the first time a frame is
// asked for.
class WebFrameFactory {
public:
    virtual ~WebFrameFactory() = default;
    // A frame that shows url without scroll bars. Its page may run scripts and send forms;
    // it is kept to http and https and keeps no cookies or storage after the program ends.
    virtual QWidget* createFrame(const QUrl& url, QWidget* parent) = 0;
};

// Finds and loads the plugin, once, when a frame is first asked for.
class WebFrameLoader : public QObject {
    Q_OBJECT
public:
    // pluginPath: the plugin's file without its suffix; empty: this build has none.
    // beforeLoad runs once, right before the plugin loads (the host prepares the platform).
    explicit WebFrameLoader(QString pluginPath, std::function<void()> beforeLoad = {},
                            QObject* parent = nullptr);
    ~WebFrameLoader() override;

    // The plugin "mireva-webframe" next to the program, else the installed one, unless
    // MIREVA_WEBFRAME names another file or is "off".
    static QString defaultPluginPath();

    // A frame showing url; null when there is no plugin or it did not load (the caller
    // then opens the page in the browser).
    QWidget* createFrame(const QUrl& url, QWidget* parent);

private:
    // Behind a pointer: the plugin includes this header without the core layer's.
    std::unique_ptr<LazyPlugin> m_plugin;
    std::function<void()> m_beforeLoad;
};

} // namespace mireva

#define MirevaWebFrameFactory_iid "com.halvane.korvix.WebFrameFactory/1"
Q_DECLARE_INTERFACE(mireva::WebFrameFactory, MirevaWebFrameFactory_iid)
