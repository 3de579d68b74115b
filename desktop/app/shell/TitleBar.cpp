/*
 * Builds the main window's title bar. A stretch pushes three flat tool buttons to the right, and
 * each button's clicked signal reaches a private slot that forwards to the host under the window's
 * label. The logo and name are painted at the left. Icons and the button style sheet are rebuilt
 * whenever the appearance changes, and a left press on the bar itself starts a window drag that
 * the host carries out.
 */
#include "TitleBar.h"

#include "core/Host.h"
#include "ui/Appearance.h"
#include "ui/DelayedToolTip.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

namespace mireva {

namespace {

// Each button fills the bar's full height at a fixed width of 46. Its tooltip doubles as its
// accessible name, and autoRaise keeps it flat until hovered.
QToolButton* windowButton(const QString& name, const QString& tip, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setAutoRaise(true);
    b->setFixedSize(46, TitleBar::Height);
    b->setIconSize(QSize(14, 14));
    b->setCursor(Qt::ArrowCursor);
    return b;
}

} // namespace

TitleBar::TitleBar(Host* host, QString windowLabel, Clock* clock, Appearance& appearance, QWidget* parent)
    : QWidget(parent)
    , m_host(host)
    , m_label(std::move(windowLabel))
    , m_appearance(appearance) {
    setObjectName(QStringLiteral("titleBar"));
    setFixedHeight(Height);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The stretch is added before the buttons, so the loop below lines them up at the right edge
    // as minimize, maximize, close.
    layout->addStretch(1);
    m_minimize = windowButton(QStringLiteral("minimize"), QStringLiteral("最小化"), this);
    m_maximize = windowButton(QStringLiteral("maximize"), QStringLiteral("最大化/还原"), this);
    m_close = windowButton(QStringLiteral("close"), QStringLiteral("关闭窗口"), this);
    for (QToolButton* b : {m_minimize, m_maximize, m_close}) {
        layout->addWidget(b);
        DelayedToolTip::attach(b, clock, ToolTipDelayMs, DelayedToolTip::Side::Below);
    }
    connect(m_minimize, &QToolButton::clicked, this, &TitleBar::minimize);
    connect(m_maximize, &QToolButton::clicked, this, &TitleBar::toggleMaximized);
    connect(m_close, &QToolButton::clicked, this, &TitleBar::closeWindow);
    connect(&appearance, &Appearance::changed, this, &TitleBar::refreshIcons);
    // Called once here so the buttons have icons and a style before the first appearance change.
    refreshIcons();
}

void TitleBar::refreshIcons() {
    const Palette& p = m_appearance.palette();
    // The icons are rendered at the widget's device pixel ratio so they stay sharp on high-density
    // screens.
    const qreal dpr = devicePixelRatioF();
    m_minimize->setIcon(theme::icon(QStringLiteral("minimize"), p.textMuted, 14, dpr));
    m_maximize->setIcon(theme::icon(QStringLiteral("maximize"), p.textMuted, 14, dpr));
    m_close->setIcon(theme::icon(QStringLiteral("close"), p.textMuted, 14, dpr));
    // The general hover colour follows the palette's dark flag. The close button's own hover rule
    // wins because its id selector is more specific.
    const QString hover = p.dark ? QStringLiteral("#2a2f38") : QStringLiteral("#e2e8f0");
    setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"
                                 "QToolButton:hover { background: %1; }"
                                 "QToolButton#close:hover { background: #e11d48; }"
                                 "QToolButton:focus { border: 2px solid %2; }")
                      .arg(hover, theme::focusRingColor(p).name()));
    // The painted logo and label also read the palette, so the bar is repainted.
    update();
}

void TitleBar::paintEvent(QPaintEvent*) {
    const Palette& p = m_appearance.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal dpr = devicePixelRatioF();
    painter.drawPixmap(14, 10, theme::icon(QStringLiteral("todo"), p.accent, 16, dpr));
    QFont f = font();
    f.setPointSizeF(9.5);
    f.setWeight(QFont::DemiBold);
    painter.setFont(f);
    painter.setPen(p.textMuted);
    // The text starts at x 38: the 16-pixel icon at x 14 ends at 30, which leaves an 8-pixel gap.
    painter.drawText(QRect(38, 0, 200, height()), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Mireva"));
}

// The buttons take their own presses, so a press reaching this handler lands on the bar's free
// area.
void TitleBar::mousePressEvent(QMouseEvent* event) {
    // The bar is the window's drag handle; the host moves the window.
    if (event->button() == Qt::LeftButton) {
        if (m_host)
            m_host->startWindowDrag(m_label);
        // Accepted even without a host, so the press never travels on to the parent widget.
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TitleBar::minimize() {
    if (m_host)
        m_host->minimizeWindow(m_label);
}

void TitleBar::toggleMaximized() {
    if (!m_host)
        return;
    // The host is asked each time rather than tracking a flag, so the toggle stays right even if
    // the window was maximized some other way.
    if (m_host->isWindowMaximized(m_label))
        m_host->unmaximizeWindow(m_label);
    else
        m_host->maximizeWindow(m_label);
}

void TitleBar::closeWindow() {
    // Closing the main window ends the program; when the exit request fails, a close
    // request at least hides the window.
    if (!m_host)
        return;
    // exit reports whether the request went through. Only on failure is the window itself asked to
    // close.
    if (!m_host->exit(0))
        m_host->closeWindow(m_label);
}

} // namespace mireva
