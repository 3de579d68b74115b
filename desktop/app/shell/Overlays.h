#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

namespace mireva {

class Appearance;
class Clock;
class Session;

// A drawer along the right edge of the content area over a dimmed backdrop. A click on
// the backdrop or the close button calls onClose. It holds a ComingSoonView-like body
// until the panel it stands for is built.
class OverlayPanel : public QWidget {
    Q_OBJECT
public:
    OverlayPanel(const QString& heading, const QString& closeTip, const QString& body, Appearance& appearance,
                 Clock* clock, std::function<void()> onClose, QWidget* parent = nullptr);

    QString heading() const { return m_heading; }
    QToolButton* closeButton() const { return m_closeButton; }
    QRect drawerRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Appearance& m_appearance;
    QString m_heading;
    QString m_body;
    std::function<void()> m_onClose;
    QToolButton* m_closeButton;
};

// Over the whole page while the sign-in dialog is open. Until the account service is
// wired into this build it tells the user so instead of offering a form that cannot work.
class SignInOverlay : public QWidget {
    Q_OBJECT
public:
    SignInOverlay(Session& session, Appearance& appearance, QWidget* parent = nullptr);

    QLabel* promptLabel() const { return m_prompt; }
    void refresh();
    // The close button and the backdrop: close the dialog and clear its hint.
    void dismiss();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRect cardRect() const;

    Session& m_session;
    Appearance& m_appearance;
    QWidget* m_card;
    QLabel* m_prompt;
};

} // namespace mireva
