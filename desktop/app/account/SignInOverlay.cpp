/*
 * Shows the sign-in dialog as a card over a painted backdrop and keeps it in step with the
 * session. Session::changed drives refresh, which passes on the hint text and tells the dialog
 * when the session's dialog flag goes from open to closed. Show and resize events fix the card's
 * top in m_cardTop. Later layout requests from the dialog then change only its height. The close
 * button and a click outside the card both go through dismiss, which closes the dialog in the
 * session and clears its hint.
 */
#include "SignInOverlay.h"

#include "Session.h"
#include "SignInDialog.h"
#include "core/AppStore.h"
#include "ui/Appearance.h"
#include "ui/Theme.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

namespace mireva {

SignInOverlay::SignInOverlay(Session& session, AppStore& app, Clock* clock, Appearance& appearance,
                             QWidget* parent)
    : ModalLayer(parent)
    , m_session(session)
    , m_appearance(appearance)
    , m_dialog(new SignInDialog(clock, appearance, this)) {
    connect(m_dialog, &SignInDialog::closeRequested, this, &SignInOverlay::dismiss);
    connect(m_dialog, &SignInDialog::legalDocumentRequested, this,
            [&app](const QString& type) { app.openLegalModal(type); });
    connect(&session, &Session::changed, this, &SignInOverlay::refresh);
    // The backdrop's colours come from the appearance palette, so a palette change only needs a
    // repaint.
    connect(&appearance, &Appearance::changed, this, qOverload<>(&QWidget::update));
    // Lets eventFilter see the dialog's LayoutRequest events when a mode or an error line changes
    // its size hint.
    m_dialog->installEventFilter(this);
    // m_wasOpen starts false, so this first sync never calls dialogClosed.
    refresh();
}

bool SignInOverlay::eventFilter(QObject* watched, QEvent* event) {
    // The card's height follows the mode's fields.
    if (watched == m_dialog && event->type() == QEvent::LayoutRequest) {
        // cardRect keeps the top stored at the last show or resize, so the card grows or shrinks
        // downwards instead of re-centring.
        m_dialog->setGeometry(cardRect());
        update();
    }
    return QWidget::eventFilter(watched, event);
}

void SignInOverlay::refresh() {
    m_dialog->setPrompt(m_session.loginPromptMessage());
    const bool open = m_session.isLoginModalOpen();
    // Only the open-to-closed edge stops the dialog's WeChat timers. Later changed signals while
    // the flag stays closed do not call it again.
    if (m_wasOpen && !open)
        m_dialog->dialogClosed();
    m_wasOpen = open;
}

QWidget* SignInOverlay::initialFocus() const {
    // Typing goes into the dialog, not into the page behind it.
    QLineEdit* field = m_dialog->firstField();
    // The first field can be hidden, for example while the QR view shows. Focus then falls back to
    // the layer's own choice.
    return field->isVisibleTo(m_dialog) ? field : ModalLayer::initialFocus();
}

void SignInOverlay::dismiss() {
    m_session.closeLoginModal();
    // Clears the hint so the next opening does not show an old one.
    m_session.setLoginPromptMessage(QString());
}

QRect SignInOverlay::cardRect() const {
    // The width stays as it is; the height follows the dialog's current size hint.
    const QSize size(m_dialog->width(), m_dialog->sizeHint().height());
    int top = m_cardTop >= 0 ? m_cardTop : height() / 2 - size.height() / 2;
    // Example: overlay 600 high, card 400: centred top 100, within the limit of 192, so 100. Card
    // 700: the limit is -108, raised to 8, and the card runs off the bottom.
    top = qMax(8, qMin(top, height() - size.height() - 8)); // stays on the page while it can
    return QRect(QPoint(width() / 2 - size.width() / 2, top), size);
}

void SignInOverlay::resizeEvent(QResizeEvent*) {
    // -1 makes cardRect centre the card anew; the resulting top is then kept.
    m_cardTop = -1;
    m_dialog->setGeometry(cardRect());
    m_cardTop = m_dialog->y();
}

void SignInOverlay::showEvent(QShowEvent* event) {
    m_cardTop = -1;
    m_dialog->setGeometry(cardRect());
    m_cardTop = m_dialog->y();
    ModalLayer::showEvent(event);
}

void SignInOverlay::mousePressEvent(QMouseEvent* event) {
    // Only clicks the dialog does not take reach the overlay. A click inside the card's area does
    // not dismiss. The event is accepted in both cases, so it never reaches the page behind.
    if (!cardRect().contains(event->position().toPoint()))
        dismiss();
    event->accept();
}

void SignInOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    theme::paintModalBackdrop(painter, rect(), cardRect(), 22, m_appearance.palette());
}

} // namespace mireva
