#pragma once

#include <QUrl>
#include <QWidget>

class QLabel;
class QPushButton;

namespace mireva {

class Appearance;
class Clock;
class WebFrameLoader;

// The sign-in dialog's WeChat view: a back link, the WeChat mark and heading, the frame of
// the QR page, the waiting row, the error and the hint. The page shows in an embedded web
// frame where the program has one; otherwise it opens in the system browser, and the frame
// says so, or, when the browser could not be opened, shows the page's address to copy.
class WechatQrView : public QWidget {
    Q_OBJECT
public:
    WechatQrView(Clock* clock, Appearance& appearance, QWidget* parent = nullptr);

    // Where embedded frames come from; none (the default): the browser shows the page.
    void setWebFrames(WebFrameLoader* webFrames) { m_webFrames = webFrames; }

    QUrl url() const { return m_url; }
    // The page to show; an empty address forgets the page. True when it shows here, in an
    // embedded frame; false when the browser has to open it.
    bool setUrl(const QUrl& url);
    // The embedded frame showing the page; none while the browser shows it.
    QWidget* embeddedFrame() const { return m_embedded; }
    // Whether the system browser took the page (the answer to openPageRequested()).
    void pageOpened(bool opened);
    void setWaiting(bool waiting);
    void setError(const QString& error);

    QLabel* frame() const { return m_frame; }
    QPushButton* backLink() const { return m_back; }
    QWidget* waitingRow() const { return m_waitingRow; }
    QWidget* spinner() const { return m_spinner; }

signals:
    void backRequested();
    void openPageRequested(const QUrl& url);

private:
    enum class Opening { Unknown, Opened, Failed };
    void refresh();
    void restyle();
    void onFrameLink(const QString& link);

    Appearance& m_appearance;
    WebFrameLoader* m_webFrames = nullptr;
    QWidget* m_embedded = nullptr;
    QUrl m_url;
    Opening m_opening = Opening::Unknown;
    QPushButton* m_back;
    QLabel* m_mark;
    QLabel* m_frame;
    QWidget* m_waitingRow;
    QWidget* m_spinner;
    QLabel* m_error;
};

} // namespace mireva
