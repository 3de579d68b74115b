#pragma once

#include <QWidget>

namespace mireva {

class AppStore;
class Appearance;
class Clock;
class Session;
class SignInDialog;

// The sign-in dialog over the whole page, shown while the session's dialog flag is set.
// Closing by the close button or the backdrop also clears the dialog's hint.
class SignInOverlay : public QWidget {
    Q_OBJECT
public:
    SignInOverlay(Session& session, AppStore& app, Clock* clock, Appearance& appearance,
                  QWidget* parent = nullptr);

    SignInDialog* dialog() const { return m_dialog; }
    void refresh();
    void dismiss();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QRect cardRect() const;

    Session& m_session;
    Appearance& m_appearance;
    SignInDialog* m_dialog;
    bool m_wasOpen = false;
};

} // namespace mireva
