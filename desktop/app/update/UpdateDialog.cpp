/*
 * Shows the update offer from UpdateStore as a modal layer: a card with an accent header,
 * scrollable release notes, and either two buttons or a download progress area. sync is the one
 * place that reads the store and sets texts, progress, visibility and focus. It runs on every
 * store change and once at the end of the constructor. The buttons and dismiss go to
 * UpdateController, which changes the store, and the dialog follows through sync. Colours are
 * reapplied whenever Appearance changes.
 */
#include "UpdateDialog.h"

#include "UpdateController.h"
#include "UpdateStore.h"
#include "ui/Appearance.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace mireva {

namespace {
// The card is at most 400 wide and at most 90% of the layer's width. Notes taller than 150 scroll.
constexpr int CardWidth = 400;
constexpr int CardRadius = 18;
constexpr int NotesMaxHeight = 150;
constexpr int IconSize = 34;

// The blue head of the card with its slowly turning update icon.
class UpdateHeader : public QWidget {
public:
    // Turns the icon through 360 degrees every 3000 ms. A loop count of -1 repeats without end,
    // and each new angle repaints.
    UpdateHeader(Appearance& appearance, QWidget* parent)
        : QWidget(parent)
        , m_appearance(appearance)
        , m_spin(new QVariantAnimation(this)) {
        m_spin->setStartValue(0.0);
        m_spin->setEndValue(360.0);
        m_spin->setDuration(3000);
        m_spin->setLoopCount(-1);
        connect(m_spin, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

protected:
    // The animation runs only while the header is shown, so a hidden offer stops repainting.
    void showEvent(QShowEvent*) override { m_spin->start(); }
    void hideEvent(QHideEvent*) override { m_spin->stop(); }
    void paintEvent(QPaintEvent*) override {
        const Palette& p = m_appearance.palette();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        const QRectF r = rect();
        // Rounds only the top corners, since the card body continues below. Each arc uses a box
        // twice the radius.
        path.moveTo(r.left(), r.bottom());
        path.lineTo(r.left(), r.top() + CardRadius);
        path.arcTo(QRectF(r.left(), r.top(), 2 * CardRadius, 2 * CardRadius), 180, -90);
        path.lineTo(r.right() - CardRadius, r.top());
        path.arcTo(QRectF(r.right() - 2 * CardRadius, r.top(), 2 * CardRadius, 2 * CardRadius), 90, -90);
        path.lineTo(r.right(), r.bottom());
        path.closeSubpath();
        painter.fillPath(path, p.accent);
        // Fetched on each paint. After the first render, theme::icon answers from its cache.
        const QPixmap icon = theme::icon(QStringLiteral("sync"), p.accentText, IconSize, devicePixelRatioF());
        // The icon centre is 24 + 17 = 41 px from the left. Translating before rotating spins the
        // icon in place, and drawing at -17,-17 centres it.
        const QPointF centre(24 + IconSize / 2.0, height() / 2.0);
        painter.translate(centre);
        painter.rotate(m_spin->currentValue().toDouble());
        painter.drawPixmap(QPointF(-IconSize / 2.0, -IconSize / 2.0), icon);
    }

private:
    Appearance& m_appearance;
    QVariantAnimation* m_spin;
};
} // namespace

UpdateDialog::UpdateDialog(UpdateStore& store, UpdateController& controller, Appearance& appearance,
                           QWidget* parent)
    : ModalLayer(parent)
    , m_store(store)
    , m_controller(controller)
    , m_appearance(appearance)
    , m_card(new QWidget(this))
    , m_header(new UpdateHeader(appearance, m_card))
    , m_version(new QLabel(m_header))
    , m_notes(new QLabel)
    , m_notesArea(new QScrollArea(m_card))
    , m_downloading(new QWidget(m_card))
    , m_percent(new QLabel(m_downloading))
    , m_progress(new QProgressBar(m_downloading))
    , m_progressAnimation(new QPropertyAnimation(m_progress, "value", this))
    , m_ready(new QWidget(m_downloading))
    , m_buttons(new QWidget(m_card))
    , m_later(new QPushButton(QStringLiteral("稍后提醒"), m_buttons))
    , m_update(new QPushButton(QStringLiteral("立即更新"), m_buttons)) {
    setObjectName(QStringLiteral("updateDialog"));
    setAccessibleName(QStringLiteral("发现新版本"));
    m_card->setObjectName(QStringLiteral("updateCard"));
    m_card->setAttribute(Qt::WA_StyledBackground);

    auto* title = new QLabel(QStringLiteral("发现新版本"), m_header);
    QFont titleFont = title->font();
    titleFont.setPixelSize(18);
    titleFont.setBold(true);
    title->setFont(titleFont);
    m_version->setObjectName(QStringLiteral("updateVersion"));
    auto* headerText = new QVBoxLayout;
    headerText->setSpacing(2);
    headerText->addWidget(title);
    headerText->addWidget(m_version);
    auto* headerLayout = new QHBoxLayout(m_header);
    // The left margin, 24 + 34 + 14 = 72, leaves room for the painted icon before the title text.
    headerLayout->setContentsMargins(24 + IconSize + 14, 20, 24, 20);
    headerLayout->addLayout(headerText);
    m_header->setMinimumHeight(84);

    auto* notesHeading = new QLabel(QStringLiteral("更新内容"), m_card);
    notesHeading->setObjectName(QStringLiteral("heading"));
    m_notes->setObjectName(QStringLiteral("updateNotes"));
    m_notes->setTextFormat(Qt::PlainText); // release notes are shown as written, never as markup
    m_notes->setWordWrap(true);
    m_notes->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_notes->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_notes->setAccessibleName(QStringLiteral("更新内容"));
    m_notesArea->setWidget(m_notes);
    m_notesArea->setWidgetResizable(true);
    m_notesArea->setFrameShape(QFrame::NoFrame);
    m_notesArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_notesArea->setMaximumHeight(NotesMaxHeight);
    // Transparent viewport and label let the card colour show behind the notes.
    m_notesArea->viewport()->setAutoFillBackground(false);
    m_notes->setAutoFillBackground(false);
    m_notesArea->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));

    auto* downloadingText = new QLabel(QStringLiteral("下载中..."), m_downloading);
    m_percent->setObjectName(QStringLiteral("updatePercent"));
    auto* progressLine = new QHBoxLayout;
    progressLine->addWidget(downloadingText);
    progressLine->addStretch();
    progressLine->addWidget(m_percent);
    m_progress->setRange(0, 100);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(8);
    m_progress->setAccessibleName(QStringLiteral("下载进度"));
    m_progress->setFocusPolicy(Qt::TabFocus); // holds the keyboard while the buttons are gone
    m_progressAnimation->setDuration(300);
    auto* check = new QLabel(m_ready);
    auto* readyText = new QLabel(QStringLiteral("准备重启安装"), m_ready);
    auto* readyLayout = new QHBoxLayout(m_ready);
    readyLayout->setContentsMargins(0, 0, 0, 0);
    readyLayout->setSpacing(6);
    readyLayout->addWidget(check);
    readyLayout->addWidget(readyText);
    readyLayout->addStretch();
    auto* downloadingLayout = new QVBoxLayout(m_downloading);
    downloadingLayout->setContentsMargins(0, 0, 0, 0);
    downloadingLayout->setSpacing(8);
    downloadingLayout->addLayout(progressLine);
    downloadingLayout->addWidget(m_progress);
    downloadingLayout->addWidget(m_ready);

    m_later->setObjectName(QStringLiteral("ghost"));
    m_update->setObjectName(QStringLiteral("primary"));
    for (QPushButton* b : {m_later, m_update}) {
        b->setCursor(Qt::PointingHandCursor);
        b->setMinimumHeight(36);
        b->setAutoDefault(true); // Enter presses the focused button
    }
    auto* buttonsLayout = new QHBoxLayout(m_buttons);
    buttonsLayout->setContentsMargins(0, 0, 0, 0);
    buttonsLayout->setSpacing(10);
    buttonsLayout->addWidget(m_later, 1);
    buttonsLayout->addWidget(m_update, 1);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(24, 16, 24, 20);
    body->setSpacing(10);
    body->addWidget(notesHeading);
    body->addWidget(m_notesArea);
    body->addSpacing(6);
    body->addWidget(m_downloading);
    body->addWidget(m_buttons);
    auto* cardLayout = new QVBoxLayout(m_card);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->setSpacing(0);
    cardLayout->addWidget(m_header);
    cardLayout->addLayout(body);

    // Captures the title and check labels, so the same lambda can rerun on every appearance
    // change.
    const auto applyColours = [this, title, check] {
        const Palette& p = m_appearance.palette();
        // The window's style sheet colours every label; the head's text sits on the accent.
        for (QLabel* l : {title, m_version})
            l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(p.accentText.name()));
        // Styled by the #updateCard object name. WA_StyledBackground, set above, lets this plain
        // QWidget paint the style-sheet background.
        m_card->setStyleSheet(QStringLiteral("#updateCard { background: %1; border-radius: %2px; }")
                                  .arg(p.card.name())
                                  .arg(CardRadius));
        // Rebuilt with the current palette and device pixel ratio.
        check->setPixmap(theme::icon(QStringLiteral("check"), p.success, 16, devicePixelRatioF()));
        update();
    };
    applyColours();
    connect(&appearance, &Appearance::changed, this, applyColours);
    connect(m_later, &QPushButton::clicked, &m_controller, &UpdateController::remindLater);
    connect(m_update, &QPushButton::clicked, &m_controller, &UpdateController::updateNow);
    connect(&m_store, &UpdateStore::changed, this, &UpdateDialog::sync);
    // Hidden first so that sync, if the store already has an offer, takes its first-show path:
    // fill the parent, raise, focus.
    hide();
    sync();
}

void UpdateDialog::sync() {
    // With no offer, the progress resets to 0 so the next offer starts from an empty bar.
    if (!m_store.hasUpdate()) {
        hide(); // the layer gives the focus back to where it was
        m_progressAnimation->stop();
        m_progress->setValue(0);
        return;
    }
    const QString versionLine =
        QStringLiteral("v%1 已准备就绪").arg(m_store.updateVersion().value_or(QString()));
    m_version->setText(versionLine);
    m_notes->setText(m_store.updateBody().value_or(QString()));
    setAccessibleDescription(versionLine);

    const bool downloading = m_store.isDownloading();
    const int percent = m_store.downloadProgress();
    m_percent->setText(QStringLiteral("%1%").arg(percent));
    const bool moving = m_progressAnimation->state() == QAbstractAnimation::Running;
    // Restarts the animation only when the target changes. If it is running toward 40 and the
    // store says 40, it continues. If the store says 55, it restarts from the bar's current value
    // toward 55.
    if (moving ? m_progressAnimation->endValue().toInt() != percent : m_progress->value() != percent) {
        m_progressAnimation->stop();
        m_progressAnimation->setStartValue(m_progress->value());
        m_progressAnimation->setEndValue(percent);
        m_progressAnimation->start();
    }
    // The ready line shows only while downloading at 100% or more.
    m_ready->setVisible(downloading && percent >= 100);
    m_downloading->setVisible(downloading);
    m_buttons->setVisible(!downloading);
    if (downloading)
        m_progress->setFocus(Qt::OtherFocusReason);

    if (!isVisible()) {
        // Covers the whole parent so the backdrop takes every click.
        if (parentWidget())
            setGeometry(parentWidget()->rect());
        show();
        raise();
        m_update->setFocus(Qt::OtherFocusReason);
    } else if (!downloading && !isAncestorOf(QApplication::focusWidget())) {
        m_update->setFocus(Qt::OtherFocusReason); // the buttons came back after a failure
    }
    // The content changed, so the card's height may have too.
    m_card->setGeometry(cardRect());
}

// For example, at a layer width of 380, w = min(400, 342) = 342. The height is heightForWidth when
// that is positive, else sizeHint, capped at the layer height minus 24 so 12 px stays free above
// and below. The card is centred.
QRect UpdateDialog::cardRect() const {
    const int w = std::min(CardWidth, width() * 9 / 10);
    const int h =
        std::min(m_card->heightForWidth(w) > 0 ? m_card->heightForWidth(w) : m_card->sizeHint().height(),
                 height() - 24);
    return QRect((width() - w) / 2, (height() - h) / 2, w, h);
}

void UpdateDialog::resizeEvent(QResizeEvent*) {
    m_card->setGeometry(cardRect());
}

void UpdateDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Uses the same cardRect as the card's geometry, so the painted card lies exactly under the
    // child widget.
    theme::paintModalBackdrop(painter, rect(), cardRect(), CardRadius, m_appearance.palette());
}

void UpdateDialog::mousePressEvent(QMouseEvent* event) {
    // The backdrop takes every click: nothing behind the offer is reachable while it is open.
    event->accept();
}

void UpdateDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Escape goes to ModalLayer's own handling.
        ModalLayer::keyPressEvent(event);
        return;
    }
    event->accept(); // keys never reach the page behind
}

void UpdateDialog::dismiss() {
    // Does not hide the dialog itself. sync hides it once the store no longer holds an offer.
    m_controller.remindLater(); // nothing while a download runs
}

QWidget* UpdateDialog::initialFocus() const {
    // The Update button.
    return m_update;
}

} // namespace mireva
