/*
 * Shows the completion card as a modal layer over its parent. present() sets the texts, sizes the
 * layer to the parent, takes a blurred picture of what lies beneath, then shows the layer and
 * centres the card; withdraw() hides it and drops the picture. While the layer is visible, a Clock
 * timer repaints the bell each frame, and bellLift() works out the bounce from the time since it
 * was shown. A change of appearance restyles the labels and button and takes the picture again.
 * Pointer and key events end at the layer, so none reach the page behind.
 */
#include "CompletionOverlay.h"

#include "Appearance.h"
#include "ButtonKeys.h"
#include "FocusRing.h"
#include "Theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

namespace mireva {

namespace {

// The card is always this wide: the card's fixed width and placeCard() both use it.
constexpr int CardWidth = 380;
constexpr int CardRadius = 24;
constexpr int BellSize = 80;   // the circle
constexpr int BellLift = 10;   // the highest point of a bounce
constexpr int BlurFactor = 6;  // the backdrop is drawn from an image this many times smaller
const QColor Amber("#f59e0b"); // the bell
const QColor AmberSoft("#fef3c7");

// A zero-width space between every two characters lets a label break a line anywhere.
QString breakableAnywhere(const QString& text) {
    QString out;
    // At most one zero-width space follows each character, so twice the length is enough.
    out.reserve(text.size() * 2);
    // For "ab\ncd" this gives a, ZWSP, b, newline, c, ZWSP, d: no break goes next to a newline,
    // and none after a high surrogate, so a surrogate pair stays whole.
    for (qsizetype i = 0; i < text.size(); ++i) {
        out += text.at(i);
        const bool pairStart = text.at(i).isHighSurrogate();
        if (!pairStart && i + 1 < text.size() && text.at(i) != QLatin1Char('\n') &&
            text.at(i + 1) != QLatin1Char('\n'))
            out += QChar(0x200B);
    }
    return out;
}

// The ringing bell in its circle, lifted by the overlay's bounce.
class Bell : public QWidget {
public:
    Bell(const CompletionOverlay& overlay, const Appearance& appearance, QWidget* parent)
        : QWidget(parent)
        , m_overlay(overlay)
        , m_appearance(appearance) {
        // The widget is 88 × 94. The circle at rest sits 10 pixels down, so at full lift its top
        // reaches 0 without being clipped, with 4 pixels to spare below and on each side.
        setFixedSize(BellSize + 8, BellSize + BellLift + 4);
        // Clicks pass through the bell to the card beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const bool dark = m_appearance.isDark();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal lift = m_overlay.bellLift();
        // The circle's top moves from 10 at rest to 0 at the top of a bounce.
        const QRectF circle((width() - BellSize) / 2.0, BellLift - lift, BellSize, BellSize);
        // In dark mode the soft fill is the bell's amber at alpha 46, about 18%, instead of the
        // light cream.
        QColor soft = dark ? QColor(245, 158, 11, 46) : AmberSoft;
        painter.setPen(Qt::NoPen);
        painter.setBrush(soft);
        painter.drawEllipse(circle);
        constexpr int icon = 40;
        painter.drawPixmap(QPointF(circle.center().x() - icon / 2.0, circle.center().y() - icon / 2.0),
                           theme::icon(QStringLiteral("bell-ring"), Amber, icon, devicePixelRatioF()));
    }

private:
    const CompletionOverlay& m_overlay;
    const Appearance& m_appearance;
};

} // namespace

CompletionOverlay::CompletionOverlay(Appearance& appearance, Clock* clock, QWidget* parent)
    : ModalLayer(parent)
    , m_appearance(appearance)
    , m_clock(clock)
    , m_card(new QWidget(this))
    , m_heading(new QLabel(m_card))
    , m_textLabel(new QLabel(m_card))
    , m_confirm(new QPushButton(QStringLiteral("确 认"), m_card)) {
    setObjectName(QStringLiteral("completionOverlay"));
    m_card->setObjectName(QStringLiteral("completionCard"));
    // The bell keeps a reference to the overlay and asks bellLift() on every paint.
    m_bell = new Bell(*this, appearance, m_card);
    m_heading->setObjectName(QStringLiteral("completionHeading"));
    m_heading->setAlignment(Qt::AlignCenter);
    m_textLabel->setObjectName(QStringLiteral("completionText"));
    m_textLabel->setAlignment(Qt::AlignCenter);
    m_textLabel->setWordWrap(true);
    m_confirm->setObjectName(QStringLiteral("confirmCompletion"));
    m_confirm->setAccessibleName(QStringLiteral("确认"));
    m_confirm->setCursor(Qt::PointingHandCursor);
    // Enter and Return press the button as well as Space.
    pressOnEnter(m_confirm);
    m_confirm->setMinimumHeight(46);

    auto* layout = new QVBoxLayout(m_card);
    layout->setContentsMargins(32, 28, 32, 30);
    layout->setSpacing(0);
    layout->addWidget(m_bell, 0, Qt::AlignHCenter);
    layout->addSpacing(14);
    layout->addWidget(m_heading);
    layout->addSpacing(10);
    layout->addWidget(m_textLabel);
    layout->addSpacing(26);
    layout->addWidget(m_confirm);
    m_card->setFixedWidth(CardWidth);
    new FocusRing(m_card, appearance);

    // The button only emits acknowledged(); hiding the card is left to the owner through
    // withdraw().
    connect(m_confirm, &QPushButton::clicked, this, &CompletionOverlay::acknowledged);
    connect(&appearance, &Appearance::changed, this, &CompletionOverlay::restyle);
    // Styling once now means the first showing already has the palette's colours.
    restyle();
    hide();
}

CompletionOverlay::~CompletionOverlay() {
    // m_clock is a QPointer, so a Clock destroyed first is skipped here.
    if (m_clock)
        m_clock->stop(m_frames);
}

QString CompletionOverlay::heading() const {
    return m_heading->text();
}

qreal CompletionOverlay::bellLift() const {
    if (!m_clock || !isVisible())
        return 0;
    // t is the time into the current 1000 ms bounce. The lift is 10·|sin(π·t/1000)|: 0 at 0 ms,
    // about 7.07 at 250 ms, 10 at 500 ms, and 0 again at 1000 ms.
    const qint64 t = (m_clock->nowMs() - m_shownAtMs) % BounceMs;
    return BellLift * std::abs(std::sin(std::numbers::pi * double(t) / BounceMs));
}

void CompletionOverlay::present(const QString& heading, const QString& text, Wrap wrap) {
    m_heading->setText(heading);
    m_text = text;
    // m_text keeps the text as given, without zero-width spaces, so text() returns what the caller
    // passed.
    m_textLabel->setText(wrap == Wrap::Anywhere ? breakableAnywhere(text) : text);
    // A screen reader on the focused button hears the heading and the text.
    m_confirm->setAccessibleDescription(heading + QLatin1Char(' ') + text);
    setAccessibleName(heading);
    // An overlay that is already showing only re-centres the card for the new text; it keeps its
    // picture and its bounce timing, because showEvent() does not run again.
    if (isVisible()) {
        placeCard();
        return;
    }
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    // Of the page as it is, before the overlay covers it. A page not shown yet (still being built,
    // at start-up) is not rendered now; showEvent() takes the picture once it is up.
    if (!parentWidget() || parentWidget()->isVisible())
        captureBackdrop();
    show(); // as a modal layer it takes the keyboard to the button
    // raise() stacks the layer above every sibling, so it covers the whole page.
    raise();
    placeCard();
}

void CompletionOverlay::withdraw() {
    if (isHidden())
        return;
    hide(); // the keyboard goes back where it was
    // Dropping the picture frees it, and the next showing takes a new one.
    m_backdrop = QImage();
}

void CompletionOverlay::dismiss() {
    emit acknowledged();
}

void CompletionOverlay::restyle() {
    const Palette& p = m_appearance.palette();
    m_heading->setStyleSheet(
        QStringLiteral("color: %1; font-size: 18pt; font-weight: 700;").arg(p.text.name()));
    m_textLabel->setStyleSheet(QStringLiteral("color: %1; font-size: 11pt;").arg(p.textMuted.name()));
    // On hover the accent is 15% lighter in dark mode and 12% darker in light mode.
    const QColor hover = p.dark ? p.accent.lighter(115) : p.accent.darker(112);
    // Both %3 markers take the hover colour. When pressed, the top padding grows from 10 to 11,
    // which nudges the label down a pixel.
    m_confirm->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 14px; "
                       "font-size: 12pt; font-weight: 600; padding: 10px; }"
                       "QPushButton:hover { background: %3; }"
                       "QPushButton:pressed { background: %3; padding-top: 11px; }")
            .arg(p.accent.name(), p.accentText.name(), hover.name()));
    // The page behind is now painted in the new theme, so the picture is taken again.
    if (isVisible())
        captureBackdrop();
    update();
}

void CompletionOverlay::placeCard() {
    // adjustSize() makes the size hint follow the new text. For an 800×600 layer with a card 300
    // tall, the card goes to (210, 150).
    m_card->adjustSize();
    const QSize size(CardWidth, m_card->sizeHint().height());
    m_card->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
    update();
}

void CompletionOverlay::captureBackdrop() {
    // What lies below the overlay on the page: the page's own painting, then each visible
    // sibling under the overlay, bottom first. Blurred by drawing it small and back up again.
    QWidget* page = parentWidget();
    // With no parent, or an empty one, the old picture stays as it was.
    if (!page || page->size().isEmpty())
        return;
    const qreal dpr = devicePixelRatioF();
    // The image is in device pixels: at ratio 2, an 800×600 page gives a 1600×1200 image.
    QImage shot(page->size() * dpr, QImage::Format_ARGB32_Premultiplied);
    shot.setDevicePixelRatio(dpr);
    shot.fill(Qt::transparent);
    {
        QPainter painter(&shot);
        // Without DrawChildren only the page's own painting goes in. Its children come from the
        // loop below, which stops at the overlay.
        page->render(&painter, QPoint(), QRegion(), QWidget::RenderFlags());
        for (QObject* child : page->children()) {
            if (child == this)
                break; // the rest lie above the overlay
            auto* w = qobject_cast<QWidget*>(child);
            if (w && !w->isWindow() && w->isVisible())
                w->render(&painter, w->pos(), QRegion(), QWidget::DrawChildren);
        }
    }
    // The blur comes from scaling down by 6 and back up: a 1200×600 image shrinks to 200×100 and
    // is stretched back to 1200×600.
    const QImage small =
        shot.scaled(shot.size() / BlurFactor, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    m_backdrop = small.scaled(shot.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The device pixel ratio is set again on the result, so drawImage() at (0, 0) lays it out in
    // logical pixels over the layer.
    m_backdrop.setDevicePixelRatio(dpr);
}

bool CompletionOverlay::event(QEvent* event) {
    switch (event->type()) {
    // Releases, double clicks, moves, wheel turns, context menus and key releases are swallowed
    // here before normal dispatch; presses go to the handlers below.
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::KeyRelease:
        event->accept(); // none of it goes on to the page behind
        return true;
    default:
        return QWidget::event(event);
    }
}

void CompletionOverlay::keyPressEvent(QKeyEvent* event) {
    ModalLayer::keyPressEvent(event); // Escape
    // Keys the button did not take end here.
    event->accept();
}

void CompletionOverlay::mousePressEvent(QMouseEvent* event) {
    // Unlike a click outside ConfirmOverlay's card, a press anywhere on this layer does nothing.
    event->accept();
}

void CompletionOverlay::resizeEvent(QResizeEvent*) {
    // The card is re-centred, and while the layer is visible the picture is taken again at the new
    // size.
    placeCard();
    if (isVisible())
        captureBackdrop();
}

void CompletionOverlay::showEvent(QShowEvent* event) {
    ModalLayer::showEvent(event);
    // If present() ran before the page was visible, there is no picture yet. The capture is queued
    // until the page is up, and is checked again in case the layer was hidden or a picture was
    // taken in the meantime.
    if (m_backdrop.isNull())
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (isVisible() && m_backdrop.isNull()) {
                    captureBackdrop();
                    update();
                }
            },
            Qt::QueuedConnection);
    if (!m_clock)
        return;
    // Each showing starts the bounce from rest.
    m_shownAtMs = m_clock->nowMs();
    // Any earlier timer is stopped first, so two never run at once.
    m_clock->stop(m_frames);
    // Only the bell repaints, every 40 ms (25 frames a second).
    m_frames = m_clock->repeating(FrameMs, this, [this] { m_bell->update(); });
}

void CompletionOverlay::hideEvent(QHideEvent* event) {
    ModalLayer::hideEvent(event);
    if (m_clock)
        m_clock->stop(m_frames);
    // Reset even when there is no clock, so that no stale id is kept.
    m_frames = Clock::NoTimer;
}

void CompletionOverlay::paintEvent(QPaintEvent*) {
    const Palette& p = m_appearance.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath page;
    // The picture is clipped to the layer's rectangle with corners rounded by 10 pixels.
    page.addRoundedRect(QRectF(rect()), 10, 10);
    if (!m_backdrop.isNull()) {
        painter.save();
        painter.setClipPath(page);
        painter.drawImage(QPointF(0, 0), m_backdrop);
        painter.restore();
    }
    theme::paintModalBackdrop(painter, rect(), m_card->geometry(), CardRadius, p);
}

} // namespace mireva
