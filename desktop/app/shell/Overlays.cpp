#include "Overlays.h"

#include "Appearance.h"
#include "DelayedToolTip.h"
#include "Session.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace mireva {

namespace {
constexpr int DrawerWidth = 350;
}

OverlayPanel::OverlayPanel(const QString& heading, const QString& closeTip, const QString& body,
                           Appearance& appearance, Clock* clock, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent)
    , m_appearance(appearance)
    , m_heading(heading)
    , m_body(body)
    , m_onClose(std::move(onClose))
{
    m_closeButton = new QToolButton(this);
    m_closeButton->setObjectName(QStringLiteral("closePanel"));
    m_closeButton->setToolTip(closeTip);
    m_closeButton->setAutoRaise(true);
    m_closeButton->setFixedSize(30, 30);
    m_closeButton->setCursor(Qt::PointingHandCursor);
    DelayedToolTip::attach(m_closeButton, clock, 300, DelayedToolTip::Side::Below);
    connect(m_closeButton, &QToolButton::clicked, this, [this] { m_onClose(); });
    const auto refresh = [this] {
        m_closeButton->setIcon(theme::icon(QStringLiteral("close"), m_appearance.palette().textMuted, 16,
                                           devicePixelRatioF()));
        update();
    };
    connect(&appearance, &Appearance::changed, this, refresh);
    refresh();
}

QRect OverlayPanel::drawerRect() const
{
    return QRect(width() - DrawerWidth, 0, DrawerWidth, height());
}

void OverlayPanel::resizeEvent(QResizeEvent*)
{
    const QRect d = drawerRect();
    m_closeButton->move(d.right() - 44, d.top() + 16);
}

void OverlayPanel::mousePressEvent(QMouseEvent* event)
{
    if (!drawerRect().contains(event->position().toPoint()))
        m_onClose();
    event->accept();
}

void OverlayPanel::paintEvent(QPaintEvent*)
{
    const Palette& p = m_appearance.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), p.backdrop);
    const QRect d = drawerRect();
    painter.fillRect(d, p.card);
    painter.fillRect(QRect(d.left(), d.top(), 1, d.height()), p.border);
    QFont f = font();
    f.setPointSizeF(13);
    f.setWeight(QFont::Bold);
    painter.setFont(f);
    painter.setPen(p.text);
    painter.drawText(QRect(d.left() + 24, d.top() + 16, d.width() - 80, 30), Qt::AlignVCenter, m_heading);
    f.setPointSizeF(10);
    f.setWeight(QFont::Normal);
    painter.setFont(f);
    painter.setPen(p.textMuted);
    painter.drawText(QRect(d.left() + 24, d.top() + 68, d.width() - 48, 200), Qt::AlignTop | Qt::TextWordWrap,
                     m_body);
}

SignInOverlay::SignInOverlay(Session& session, Appearance& appearance, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
    , m_appearance(appearance)
{
    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("signInCard"));
    auto* layout = new QVBoxLayout(m_card);
    layout->setContentsMargins(32, 28, 32, 28);
    layout->setSpacing(10);
    auto* close = new QToolButton(m_card);
    close->setObjectName(QStringLiteral("closeSignIn"));
    close->setAutoRaise(true);
    close->setFixedSize(28, 28);
    connect(close, &QToolButton::clicked, this, &SignInOverlay::dismiss);
    layout->addWidget(close, 0, Qt::AlignRight);
    auto* title = new QLabel(QStringLiteral("欢迎回来"), m_card);
    title->setObjectName(QStringLiteral("title"));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto* subtitle = new QLabel(QStringLiteral("请登录您的账号以同步数据"), m_card);
    subtitle->setObjectName(QStringLiteral("muted"));
    subtitle->setAlignment(Qt::AlignCenter);
    layout->addWidget(subtitle);
    m_prompt = new QLabel(m_card);
    m_prompt->setObjectName(QStringLiteral("prompt"));
    m_prompt->setWordWrap(true);
    layout->addWidget(m_prompt);
    auto* pending = new QLabel(QStringLiteral("此版本尚未接入账号服务：登录、注册与重置密码将在账号服务接入后在这里提供。"),
                               m_card);
    pending->setObjectName(QStringLiteral("muted"));
    pending->setWordWrap(true);
    pending->setAlignment(Qt::AlignCenter);
    layout->addWidget(pending);
    layout->addStretch(1);

    const auto restyle = [this, close] {
        const Palette& p = m_appearance.palette();
        close->setIcon(theme::icon(QStringLiteral("close"), p.textMuted, 16, devicePixelRatioF()));
        m_prompt->setStyleSheet(QStringLiteral("background:%1; color:%2; border-radius:10px; padding:8px 12px;")
                                    .arg(p.accentSoft.name(), p.accent.name()));
        update();
    };
    connect(&appearance, &Appearance::changed, this, restyle);
    connect(&session, &Session::changed, this, &SignInOverlay::refresh);
    restyle();
    refresh();
}

void SignInOverlay::refresh()
{
    const QString prompt = m_session.loginPromptMessage();
    m_prompt->setText(prompt);
    m_prompt->setVisible(!prompt.isEmpty());
}

void SignInOverlay::dismiss()
{
    m_session.closeLoginModal();
    m_session.setLoginPromptMessage(QString());
}

QRect SignInOverlay::cardRect() const
{
    const QSize size(420, 300);
    return QRect(QPoint(width() / 2 - size.width() / 2, height() / 2 - size.height() / 2), size);
}

void SignInOverlay::resizeEvent(QResizeEvent*)
{
    m_card->setGeometry(cardRect());
}

void SignInOverlay::mousePressEvent(QMouseEvent* event)
{
    if (!cardRect().contains(event->position().toPoint()))
        dismiss();
    event->accept();
}

void SignInOverlay::paintEvent(QPaintEvent*)
{
    const Palette& p = m_appearance.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath all;
    all.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(all, p.backdrop);
    QPainterPath card;
    card.addRoundedRect(QRectF(cardRect()), 20, 20);
    painter.fillPath(card, p.card);
    painter.setPen(p.border);
    painter.drawPath(card);
}

} // namespace mireva
