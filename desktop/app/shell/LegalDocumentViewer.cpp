/*
 * Shows the service agreement or the privacy policy as a card over the parent page, driven
 * entirely by the app store. The tabs, the close button and the done button only call the store;
 * its changed signal runs refresh, which shows or hides the layer, swaps the HTML and marks the
 * active tab. On opening, refresh takes a blurred copy of the page behind to paint under the card,
 * and remembers the focused widget outside the viewer so focus can go back there on close. restyle
 * rebuilds the style sheets from the appearance palette and forces the HTML to be set again.
 */
#include "LegalDocumentViewer.h"

#include "core/AppStore.h"
#include "ui/Appearance.h"

#include "ui/Theme.h"

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

namespace mireva {

// Every control only asks the store for a change; the result comes back through the changed signal
// into refresh, so the store stays the single source of what is open and which document shows.
LegalDocumentViewer::LegalDocumentViewer(AppStore& app, Appearance& appearance, QWidget* parent)
    : ModalLayer(parent)
    , m_app(app)
    , m_appearance(appearance) {
    setObjectName(QStringLiteral("legalViewer"));
    m_card = new QWidget(this);
    auto* column = new QVBoxLayout(m_card);
    column->setContentsMargins(24, 18, 24, 18);
    column->setSpacing(12);
    auto* header = new QHBoxLayout;
    auto* tabs = new QWidget(m_card);
    tabs->setObjectName(QStringLiteral("tabs"));
    auto* tabRow = new QHBoxLayout(tabs);
    tabRow->setContentsMargins(4, 4, 4, 4);
    tabRow->setSpacing(4);
    m_terms = new QPushButton(QStringLiteral("服务协议"), tabs);
    m_privacy = new QPushButton(QStringLiteral("隐私政策"), tabs);
    for (QPushButton* t : {m_terms, m_privacy}) {
        t->setObjectName(QStringLiteral("tab"));
        t->setCursor(Qt::PointingHandCursor);
        t->setMinimumWidth(96);
        tabRow->addWidget(t);
    }
    // The tab does not set the text or its own active look here; refresh does both once the store
    // reports the new document type.
    connect(m_terms, &QPushButton::clicked, this, [this] { m_app.openLegalModal(QStringLiteral("terms")); });
    connect(m_privacy, &QPushButton::clicked, this,
            [this] { m_app.openLegalModal(QStringLiteral("privacy")); });
    header->addWidget(tabs);
    header->addStretch(1);
    m_close = new QToolButton(m_card);
    m_close->setObjectName(QStringLiteral("closeLegal"));
    m_close->setAutoRaise(true);
    m_close->setFixedSize(30, 30);
    connect(m_close, &QToolButton::clicked, this, [this] { m_app.closeLegalModal(); });
    header->addWidget(m_close);
    column->addLayout(header);
    m_document = new QTextBrowser(m_card);
    // With link opening off, a clicked link in the document does not replace the shown text.
    m_document->setOpenLinks(false);
    m_document->setFrameShape(QFrame::NoFrame);
    column->addWidget(m_document, 1);
    m_done = new QPushButton(QStringLiteral("我已阅读并了解"), m_card);
    m_done->setObjectName(QStringLiteral("primary"));
    m_done->setMinimumHeight(40);
    m_done->setCursor(Qt::PointingHandCursor);
    connect(m_done, &QPushButton::clicked, this, [this] { m_app.closeLegalModal(); });
    column->addWidget(m_done, 0, Qt::AlignRight);

    connect(&app, &AppStore::changed, this, &LegalDocumentViewer::refresh);
    connect(&appearance, &Appearance::changed, this, &LegalDocumentViewer::restyle);
    // restyle already ends in refresh; the second refresh finds m_shown equal to the type and does
    // not set the HTML again.
    restyle();
    refresh();
}

// Any type other than "privacy", including an empty one, loads the terms; an unreadable resource
// yields an empty string and so an empty document.
QString LegalDocumentViewer::documentHtml(const QString& type) {
    QFile file(type == QLatin1String("privacy") ? QStringLiteral(":/mireva/legal/privacy.html")
                                                : QStringLiteral(":/mireva/legal/terms.html"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void LegalDocumentViewer::dismiss() {
    m_app.closeLegalModal();
}

QWidget* LegalDocumentViewer::initialFocus() const {
    return m_document;
}

void LegalDocumentViewer::restyle() {
    const Palette& p = m_appearance.palette();
    // HexArgb keeps the alpha channel, so translucent palette colours stay translucent in the
    // style sheet.
    const auto c = [](const QColor& col) {
        return col.name(QColor::HexArgb);
    };
    m_close->setIcon(theme::icon(QStringLiteral("close"), p.textMuted, 16, devicePixelRatioF()));
    // The [active="true"] rule only takes effect because refresh re-polishes each tab after
    // setting that property.
    m_card->setStyleSheet(
        QStringLiteral("QWidget#tabs { background:%1; border-radius:10px; }"
                       "QPushButton#tab { border:none; border-radius:8px; padding:7px 12px; "
                       "color:%2; background:transparent; }"
                       "QPushButton#tab[active=\"true\"] { background:%3; color:%4; font-weight:600; }"
                       "QTextBrowser { background:transparent; color:%4; }")
            .arg(c(p.surface), c(p.textMuted), c(p.card), c(p.text)));
    m_document->document()->setDefaultStyleSheet(
        QStringLiteral("h1 { font-size: 18pt; font-weight: 700; margin-bottom: 4px; }"
                       "h2 { font-size: 12.5pt; font-weight: 600; margin-top: 16px; }"
                       "p, li { line-height: 160%; }"
                       "p.date { color: %1; }")
            .arg(p.textMuted.name()));
    m_shown.clear(); // re-set the text so the style sheet applies
    refresh();
    update();
}

// The backdrop and the focus to return to change only on an open/closed transition; visibility,
// the document and the tab marks are re-synced on every call.
void LegalDocumentViewer::refresh() {
    const bool open = m_app.showLegalModal();
    if (open != m_open) {
        m_open = open;
        if (open) {
            // Taken before showing, so the viewer is not in its own backdrop.
            m_backdrop = blurredPage();
            QWidget* focused = QApplication::focusWidget();
            // Focus inside the viewer itself is not remembered; the QPointer becomes null if the
            // remembered widget is destroyed while the viewer is open.
            m_returnFocus = focused && !isAncestorOf(focused) ? focused : nullptr;
        } else {
            m_backdrop = QPixmap();
        }
    }
    setVisible(open);
    // Keys go to the document while it is shown, so the page behind does not scroll;
    // they go back where they were when it closes.
    if (open && !isAncestorOf(QApplication::focusWidget()))
        m_document->setFocus(Qt::OtherFocusReason);
    // m_returnFocus is cleared after use, so later refreshes while closed do not move the focus
    // again.
    if (!open && m_returnFocus) {
        m_returnFocus->setFocus(Qt::OtherFocusReason);
        m_returnFocus = nullptr;
    }
    // Mirrors documentHtml: any type but "privacy" counts as the terms, so the tabs always mark
    // one of the two.
    const QString type = m_app.legalDocType() == QLatin1String("privacy") ? QStringLiteral("privacy")
                                                                          : QStringLiteral("terms");
    if (type != m_shown) {
        m_shown = type;
        m_document->setHtml(documentHtml(type));
    }
    // Qt style sheets do not re-match property selectors when a dynamic property changes, so each
    // tab is unpolished and polished again.
    for (auto [tab, active] : {std::pair{m_terms, type == QLatin1String("terms")},
                               std::pair{m_privacy, type == QLatin1String("privacy")}}) {
        tab->setProperty("active", active);
        tab->style()->unpolish(tab);
        tab->style()->polish(tab);
    }
    // Raising on every refresh keeps the viewer above sibling widgets created or raised after it.
    if (isVisible())
        raise();
}

// The card is at most 768 px wide with at least 24 px on each side, 82% of the height, centred.
// Example: in 1000x700 it is 768x574 at (116, 63); in 600 wide it is 552 wide at x 24.
QRect LegalDocumentViewer::cardRect() const {
    const int w = qMin(768, width() - 48);
    const int h = qRound(height() * 0.82);
    return QRect(width() / 2 - w / 2, height() / 2 - h / 2, w, h);
}

// Grabs the part of the parent page under the viewer's own geometry (in the parent's coordinates);
// returns a null pixmap without a parent or with an empty geometry. Example: 1200x800 is shrunk to
// 100x66 and smoothed back up to 1200x800.
QPixmap LegalDocumentViewer::blurredPage() const {
    QWidget* page = parentWidget();
    if (!page || geometry().isEmpty())
        return QPixmap();
    const QPixmap sharp = page->grab(geometry());
    if (sharp.isNull())
        return sharp;
    // Scaling down and up again with smoothing is blur enough under a dimmed layer.
    const QImage image = sharp.toImage();
    const QSize full = image.size();
    const QImage small = image.scaled(qMax(1, full.width() / 12), qMax(1, full.height() / 12),
                                      Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPixmap blurred = QPixmap::fromImage(small.scaled(full, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    // Keeping the grab's device pixel ratio lets paintEvent draw it onto rect() at the same
    // logical size on high-DPI screens.
    blurred.setDevicePixelRatio(sharp.devicePixelRatio());
    return blurred;
}

void LegalDocumentViewer::wheelEvent(QWheelEvent* event) {
    event->accept(); // nothing behind the viewer scrolls
}

void LegalDocumentViewer::resizeEvent(QResizeEvent*) {
    m_card->setGeometry(cardRect());
}

// A press outside the card closes the viewer; it is accepted either way, so no click reaches the
// page behind.
void LegalDocumentViewer::mousePressEvent(QMouseEvent* event) {
    if (!cardRect().contains(event->position().toPoint()))
        m_app.closeLegalModal();
    event->accept();
}

void LegalDocumentViewer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The blurred copy is clipped to a rounded rectangle of radius 10 px, so its square corners
    // are not drawn.
    if (!m_backdrop.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath page;
        page.addRoundedRect(QRectF(rect()), 10, 10);
        painter.save();
        painter.setClipPath(page);
        painter.drawPixmap(rect(), m_backdrop);
        painter.restore();
    }
    // Painted after the backdrop, so it lies over the blurred page; the card rectangle and radius
    // 18 are passed with the palette.
    theme::paintModalBackdrop(painter, rect(), cardRect(), 18, m_appearance.palette());
}

} // namespace mireva
