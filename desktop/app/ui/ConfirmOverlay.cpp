/*
 * Asks a modal question over its parent. ask() fills in the heading, the text and two buttons,
 * stores the confirm callback, covers the parent and focuses Cancel. offerAlternative() may then
 * add a third button with its own callback. Cancel, Confirm, the alternative, and a press outside
 * the card all clear both callbacks and hide the layer; Confirm and the alternative run their own
 * callback only after the layer is hidden.
 */
#include "ConfirmOverlay.h"

#include "Appearance.h"
#include "Theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace mireva {

namespace {
constexpr int CardWidth = 340;
constexpr int CardRadius = 18;
} // namespace

ConfirmOverlay::ConfirmOverlay(Appearance& appearance, QWidget* parent)
    : ModalLayer(parent)
    , m_appearance(appearance)
    , m_card(new QWidget(this))
    , m_heading(new QLabel(m_card))
    , m_text(new QLabel(m_card))
    , m_cancel(new QPushButton(m_card))
    , m_confirm(new QPushButton(m_card))
    , m_alternative(new QPushButton(m_card)) {
    m_heading->setObjectName(QStringLiteral("heading"));
    m_text->setObjectName(QStringLiteral("muted"));
    m_text->setWordWrap(true);
    m_cancel->setObjectName(QStringLiteral("ghost"));
    m_confirm->setObjectName(QStringLiteral("primary"));
    m_alternative->setObjectName(QStringLiteral("ghost"));
    // The alternative button stays hidden until offerAlternative(), and every ask() hides it
    // again.
    m_alternative->hide();
    for (QPushButton* b : {m_cancel, m_alternative, m_confirm}) {
        b->setCursor(Qt::PointingHandCursor);
        b->setMinimumHeight(36);
    }
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    // All three buttons have stretch 1, so the visible ones share the row's width equally: Cancel,
    // then the alternative, then Confirm.
    buttons->addWidget(m_cancel, 1);
    buttons->addWidget(m_alternative, 1);
    buttons->addWidget(m_confirm, 1);
    auto* layout = new QVBoxLayout(m_card);
    layout->setContentsMargins(24, 22, 24, 20);
    layout->setSpacing(10);
    layout->addWidget(m_heading);
    layout->addWidget(m_text);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    m_card->setFixedWidth(CardWidth);

    connect(m_cancel, &QPushButton::clicked, this, &ConfirmOverlay::cancel);
    connect(m_confirm, &QPushButton::clicked, this, &ConfirmOverlay::confirm);
    connect(m_alternative, &QPushButton::clicked, this, &ConfirmOverlay::chooseAlternative);
    connect(&appearance, &Appearance::changed, this, qOverload<>(&QWidget::update));
    hide();
}

void ConfirmOverlay::ask(const QString& heading, const QString& text, const QString& cancelText,
                         const QString& confirmText, std::function<void()> onConfirm) {
    m_heading->setText(heading);
    m_text->setText(text);
    m_cancel->setText(cancelText);
    m_confirm->setText(confirmText);
    m_onConfirm = std::move(onConfirm);
    // This clears an alternative left from an earlier question, so offerAlternative() must follow
    // each ask().
    m_onAlternative = nullptr;
    m_alternative->hide();
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    show();
    raise();
    m_cancel->setFocus(Qt::PopupFocusReason);
}

void ConfirmOverlay::offerAlternative(const QString& text, std::function<void()> onChosen) {
    m_alternative->setText(text);
    m_onAlternative = std::move(onChosen);
    m_alternative->show();
    // The card is re-centred, because the extra button may change its size hint.
    m_card->adjustSize();
    m_card->setGeometry(cardRect());
}

void ConfirmOverlay::cancel() {
    m_onConfirm = nullptr;
    m_onAlternative = nullptr;
    hide();
}

void ConfirmOverlay::chooseAlternative() {
    // The callback is taken out before hiding. A second click cannot run it twice, and a callback
    // that calls ask() again keeps the new callbacks that call installs.
    const std::function<void()> onChosen = std::exchange(m_onAlternative, nullptr);
    m_onConfirm = nullptr;
    hide();
    if (onChosen)
        onChosen();
}

void ConfirmOverlay::confirm() {
    const std::function<void()> onConfirm = std::exchange(m_onConfirm, nullptr);
    m_onAlternative = nullptr;
    hide();
    if (onConfirm)
        onConfirm();
}

QString ConfirmOverlay::heading() const {
    return m_heading->text();
}

QString ConfirmOverlay::text() const {
    return m_text->text();
}

QRect ConfirmOverlay::cardRect() const {
    const QSize size(CardWidth, m_card->sizeHint().height());
    // For an 800×600 layer and a card 180 tall, the card sits at (230, 210).
    return QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void ConfirmOverlay::resizeEvent(QResizeEvent*) {
    m_card->setGeometry(cardRect());
}

void ConfirmOverlay::mousePressEvent(QMouseEvent* event) {
    // A press outside the card cancels; a press on the card's margins is only absorbed.
    if (!cardRect().contains(event->position().toPoint()))
        cancel();
    event->accept();
}

QWidget* ConfirmOverlay::initialFocus() const {
    return m_cancel; // Enter on a question that cannot be undone does nothing harmful
}

void ConfirmOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The card's hole is taken from cardRect(), the same rectangle that resizeEvent() gives the
    // card.
    theme::paintModalBackdrop(painter, rect(), cardRect(), CardRadius, m_appearance.palette());
}

} // namespace mireva
