#pragma once

#include <QUrl>
#include <QWidget>

class QLabel;
class QPushButton;

namespace mireva {

class Appearance;
class Clock;

// The sign-in dialog's WeChat view: a back link, the WeChat mark and heading, the frame of
// the QR page, the waiting row, the error and the hint. This build has no embedded web
// frame: the page opens in the system browser, and the frame says so, or, when the browser
// could not be opened, shows the page's address to copy.
class WechatQrView : public QWidget {
    Q_OBJECT
public:
    WechatQrView(Clock* clock, Appearance& appearance, QWidget* parent = nullptr);

    QUrl url() const { return m_url; }
    // The page to show; an empty address forgets the page.
    void setUrl(const QUrl& url);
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
