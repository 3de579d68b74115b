#pragma once

#include "ui/ModalLayer.h"

namespace mireva {

class AppStore;
class Appearance;
class Clock;
class Session;
class SignInDialog;

// The sign-in dialog over the whole page, shown while the session's dialog flag is set.
// Closing by the close button or the backdrop also clears the dialog's hint.
class SignInOverlay : public ModalLayer {
    Q_OBJECT
public:
    SignInOverlay(Session& session, AppStore& app, Clock* clock, Appearance& appearance,
                  QWidget* parent = nullptr);

    SignInDialog* dialog() const { return m_dialog; }
    void refresh();
    void dismiss() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    QWidget* initialFocus() const override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QRect cardRect() const;

    // The card's top while it shows: an error line or a longer mode grows it downwards
    // instead of moving every field. -1: centre it anew.
    int m_cardTop = -1;

    Session& m_session;
    Appearance& m_appearance;
    SignInDialog* m_dialog;
    bool m_wasOpen = false;
};

} // namespace mireva
