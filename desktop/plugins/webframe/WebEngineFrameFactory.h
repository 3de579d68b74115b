#pragma once

#include "ui/WebFrame.h"

#include <QObject>

namespace mireva {

// Embedded web frames on Qt WebEngine, in a plugin of their own so that the program loads
// the web engine only when it shows a page.
class WebEngineFrameFactory : public QObject, public WebFrameFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID MirevaWebFrameFactory_iid)
    Q_INTERFACES(mireva::WebFrameFactory)
public:
    QWidget* createFrame(const QUrl& url, QWidget* parent) override;
};

} // namespace mireva
