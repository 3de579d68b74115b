#include "WebEngineFrameFactory.h"

#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace mireva {

namespace {

// A page that stays on the web: links and forms may lead to other http(s) pages, nothing
// else (no file:, no custom schemes), and no new windows.
class WebOnlyPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        return url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http");
    }
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
};

// A view with a profile of its own, off the record: no cookies or storage outlive it.
class PrivateView : public QWebEngineView {
public:
    explicit PrivateView(QWidget* parent)
        : QWebEngineView(parent)
        , m_profile(new QWebEngineProfile(this)) {
        setPage(new WebOnlyPage(m_profile, this));
    }
    // The page goes before its profile.
    ~PrivateView() override { delete page(); }

private:
    QWebEngineProfile* m_profile;
};

} // namespace

QWidget* WebEngineFrameFactory::createFrame(const QUrl& url, QWidget* parent) {
    auto* view = new PrivateView(parent);
    QWebEngineSettings* settings = view->page()->settings();
    settings->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    view->setContextMenuPolicy(Qt::NoContextMenu);
    view->setUrl(url);
    return view;
}

} // namespace mireva
