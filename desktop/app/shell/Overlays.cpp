/*
 * Two overlays that cover their parent. OverlayPanel dims the whole area and paints a drawer of
 * fixed width along the right edge with a heading, wrapped body text, a close button and an
 * optional footer button; both the close button and a press outside the drawer call the onClose
 * callback it was given. SignInOverlay keeps a SignInDialog card centred over a modal backdrop,
 * resizing the card whenever the dialog's layout changes, and follows the session: it copies the
 * prompt into the dialog and tells the dialog when the sign-in flag goes from open to closed. Both
 * repaint or restyle on Appearance::changed.
 */
#include "Overlays.h"

#include "AppStore.h"
#include "Appearance.h"
#include "DelayedToolTip.h"
#include "Session.h"
#include "account/SignInDialog.h"

#include "Theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace mireva {

namespace {
// Shared by drawerRect and the footer button, whose width is 350 - 48 = 302, leaving 24 px on each
// side.
constexpr int DrawerWidth = 350;
}

OverlayPanel::OverlayPanel(const QString& heading, const QString& closeTip, const QString& body,
                           Appearance& appearance, Clock* clock, std::function<void()> onClose,
                           QWidget* parent)
    : QWidget(parent)
    , m_appearance(appearance)
    , m_heading(heading)
    , m_body(body)
    , m_onClose(std::move(onClose)) {
    m_closeButton = new QToolButton(this);
    m_closeButton->setObjectName(QStringLiteral("closePanel"));
    m_closeButton->setToolTip(closeTip);
    m_closeButton->setAutoRaise(true);
    m_closeButton->setFixedSize(30, 30);
    m_closeButton->setCursor(Qt::PointingHandCursor);
    DelayedToolTip::attach(m_closeButton, clock, 300, DelayedToolTip::Side::Below);
    // The close button and a backdrop press share one callback, so the owner decides what closing
    // means.
    connect(m_closeButton, &QToolButton::clicked, this, [this] { m_onClose(); });
    // The icon's colour is baked into the pixmap, so it is rendered again on every theme change,
    // at the widget's current device pixel ratio.
    const auto refresh = [this] {
        m_closeButton->setIcon(
            theme::icon(QStringLiteral("close"), m_appearance.palette().textMuted, 16, devicePixelRatioF()));
        update();
    };
    connect(&appearance, &Appearance::changed, this, refresh);
    refresh();
}

QRect OverlayPanel::drawerRect() const {
    // For a 1000 px wide overlay the drawer runs from x 650 to 999 over the full height.
    return QRect(width() - DrawerWidth, 0, DrawerWidth, height());
}

QPushButton* OverlayPanel::addFooterButton(const QString& text, const QString& objectName) {
    m_footerButton = new QPushButton(text, this);
    m_footerButton->setObjectName(objectName);
    m_footerButton->setCursor(Qt::PointingHandCursor);
    m_footerButton->setFixedSize(DrawerWidth - 48, 36);
    const auto style = [this] {
        const Palette& p = m_appearance.palette();
        m_footerButton->setStyleSheet(
            QStringLiteral("QPushButton { border:1px solid %1; border-radius:8px; background:%2; color:%3; }"
                           "QPushButton:hover { background:%4; }")
                .arg(p.border.name(), p.card.name(), p.danger.name(), p.dangerSoft.name()));
    };
    // The footer button is the context object, so its restyling stops once the button is
    // destroyed.
    connect(&m_appearance, &Appearance::changed, m_footerButton, style);
    style();
    // Called directly so the new button is placed at once instead of at the next resize;
    // resizeEvent never reads its argument.
    resizeEvent(nullptr);
    return m_footerButton;
}

void OverlayPanel::resizeEvent(QResizeEvent*) {
    const QRect d = drawerRect();
    // QRect::right() is left + width - 1, so for a drawer from 650 to 999 the 30 px button sits at
    // x 955, 14 px in from the edge.
    m_closeButton->move(d.right() - 44, d.top() + 16);
    if (m_footerButton)
        m_footerButton->move(d.left() + 24, d.bottom() - 24 - m_footerButton->height());
}

void OverlayPanel::mousePressEvent(QMouseEvent* event) {
    // Presses inside the drawer but not on a child do nothing; every press is accepted so it never
    // reaches the page beneath.
    if (!drawerRect().contains(event->position().toPoint()))
        m_onClose();
    event->accept();
}

void OverlayPanel::paintEvent(QPaintEvent*) {
    const Palette& p = m_appearance.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), p.backdrop);
    const QRect d = drawerRect();
    painter.fillRect(d, p.card);
    // A one-pixel line in the border colour along the drawer's left edge.
    painter.fillRect(QRect(d.left(), d.top(), 1, d.height()), p.border);
    QFont f = font();
    f.setPointSizeF(13);
    f.setWeight(QFont::Bold);
    painter.setFont(f);
    painter.setPen(p.text);
    // The heading box is 80 px narrower than the drawer so it stays clear of the close button.
    painter.drawText(QRect(d.left() + 24, d.top() + 16, d.width() - 80, 30), Qt::AlignVCenter, m_heading);
    f.setPointSizeF(10);
    f.setWeight(QFont::Normal);
    painter.setFont(f);
    painter.setPen(p.textMuted);
    painter.drawText(QRect(d.left() + 24, d.top() + 68, d.width() - 48, 200), Qt::AlignTop | Qt::TextWordWrap,
                     m_body);
}

SignInOverlay::SignInOverlay(Session& session, AppStore& app, Clock* clock, Appearance& appearance,
                             QWidget* parent)
    : QWidget(parent)
    , m_session(session)
    , m_appearance(appearance)
    , m_dialog(new SignInDialog(clock, appearance, this)) {
    // The dialog's own close and legal-document requests are forwarded: the first to dismiss, the
    // second to the app store.
    connect(m_dialog, &SignInDialog::closeRequested, this, &SignInOverlay::dismiss);
    connect(m_dialog, &SignInDialog::legalDocumentRequested, this,
            [&app](const QString& type) { app.openLegalModal(type); });
    connect(&session, &Session::changed, this, &SignInOverlay::refresh);
    connect(&appearance, &Appearance::changed, this, qOverload<>(&QWidget::update));
    // Lets eventFilter see the dialog's layout requests so the card follows its changing height.
    m_dialog->installEventFilter(this);
    refresh();
}

bool SignInOverlay::eventFilter(QObject* watched, QEvent* event) {
    // The card's height follows the mode's fields.
    if (watched == m_dialog && event->type() == QEvent::LayoutRequest) {
        // Re-centres the card whenever the dialog asks for a new layout, e.g. after switching to a
        // mode with more fields.
        m_dialog->setGeometry(cardRect());
        update();
    }
    // The event is only observed, never consumed, so the dialog still lays itself out.
    return QWidget::eventFilter(watched, event);
}

void SignInOverlay::refresh() {
    m_dialog->setPrompt(m_session.loginPromptMessage());
    const bool open = m_session.isLoginModalOpen();
    // Edge detection: dialogClosed runs once, on the change from open to closed, not on every
    // later session change while it stays closed.
    if (m_wasOpen && !open)
        m_dialog->dialogClosed();
    m_wasOpen = open;
}

void SignInOverlay::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Typing goes into the dialog, not into the page behind it.
    m_dialog->phoneField()->setFocus(Qt::PopupFocusReason);
}

void SignInOverlay::dismiss() {
    m_session.closeLoginModal();
    // Each setter emits changed, so a dismissal runs refresh twice.
    m_session.setLoginPromptMessage(QString());
}

QRect SignInOverlay::cardRect() const {
    // Width comes from the dialog as it stands, height from its size hint, so only the height
    // tracks the fields.
    const QSize size(m_dialog->width(), m_dialog->sizeHint().height());
    // The top is clamped to 8: a 600 px card in a 500 px overlay would start at 250 - 300 = -50
    // and is placed at 8 instead.
    return QRect(QPoint(width() / 2 - size.width() / 2, qMax(8, height() / 2 - size.height() / 2)), size);
}

void SignInOverlay::resizeEvent(QResizeEvent*) {
    m_dialog->setGeometry(cardRect());
}

void SignInOverlay::mousePressEvent(QMouseEvent* event) {
    // Same rule as the drawer: a press outside the card dismisses, and every press is accepted.
    if (!cardRect().contains(event->position().toPoint()))
        dismiss();
    event->accept();
}

void SignInOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    theme::paintModalBackdrop(painter, rect(), cardRect(), 22, m_appearance.palette());
}

} // namespace mireva
