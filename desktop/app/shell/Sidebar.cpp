/*
 * Paints the main window's left column. SidebarButton is a 56 px square painted by hand: a hover
 * or active fill, a focus ring, then either a letter badge alone or a tinted icon that can rotate,
 * carry a warning dot and, when active, a pulsing dot, with the label beneath. Sidebar stacks the
 * logo, one button per Mode, then sync, account, sign-in, a separator, widget and settings. Mode
 * and panel buttons call AppStore, while sync and widget emit signals; refresh pulls the current
 * mode and session state into the buttons, and updateSpinner pulls SyncSet state into the sync
 * button. The pulse timer runs only while the sidebar is shown.
 */
#include "Sidebar.h"

#include "account/Session.h"
#include "core/AppStore.h"
#include "core/SyncSet.h"
#include "ui/Appearance.h"
#include "ui/DelayedToolTip.h"
#include "ui/Spinner.h"
#include "ui/Theme.h"

#include <QEnterEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace mireva {

SidebarButton::SidebarButton(const QString& iconName, const QString& label, Appearance& appearance,
                             QWidget* parent)
    : QAbstractButton(parent)
    , m_appearance(appearance)
    , m_icon(iconName)
    , m_label(label) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(56, 56);
    connect(&appearance, &Appearance::changed, this, qOverload<>(&QWidget::update));
}

void SidebarButton::setActive(bool active) {
    // Unchanged state returns early to skip a repaint, unlike setBadge and setSpinAngle, which
    // always repaint.
    if (m_active == active)
        return;
    m_active = active;
    update();
}

void SidebarButton::setBadge(const QString& letter, bool ringed) {
    m_badge = letter;
    m_ringed = ringed;
    update();
}

void SidebarButton::setSpinAngle(int degrees) {
    m_angle = degrees;
    update();
}

void SidebarButton::setPulsePhase(qreal phase) {
    m_pulse = phase;
    // Called on every pulse tick, so only the top strip is invalidated rather than the whole
    // button.
    update(0, 0, width(), 36); // the icon row holds the dot
}

void SidebarButton::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SidebarButton::setWarning(bool warning) {
    if (m_warning == warning)
        return;
    m_warning = warning;
    update();
}

void SidebarButton::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SidebarButton::paintEvent(QPaintEvent*) {
    const Palette& p = m_appearance.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset 4 px at the sides and 2 px top and bottom, so the rounded fill and focus ring stay
    // inside the 56 px square.
    const QRectF box = QRectF(rect()).adjusted(4, 2, -4, -2);
    if (m_active || m_hovered) {
        QPainterPath path;
        path.addRoundedRect(box, 12, 12);
        painter.fillPath(path, m_active ? p.accentSoft : p.cardHover);
    }
    if (hasFocus())
        theme::paintFocusRing(painter, box, 12, p);
    // Active outranks hover: accent when active, normal text when hovered, muted otherwise.
    const QColor fg = m_active ? p.accent : (m_hovered ? p.text : p.textMuted);
    // A badge replaces everything else: the early return below skips the icon, warning dot, active
    // marks and label.
    if (!m_badge.isEmpty()) {
        // A 32 px circle centred in the button; the optional ring is drawn 3 px outside it.
        const QRectF circle(width() / 2.0 - 16, height() / 2.0 - 16, 32, 32);
        QLinearGradient g(circle.topLeft(), circle.bottomRight());
        g.setColorAt(0, QColor("#60a5fa"));
        g.setColorAt(1, QColor("#6366f1"));
        painter.setPen(Qt::NoPen);
        painter.setBrush(g);
        painter.drawEllipse(circle);
        if (m_ringed) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(p.accent, 2));
            painter.drawEllipse(circle.adjusted(-3, -3, 3, 3));
        }
        QFont f = font();
        f.setPointSizeF(11);
        f.setWeight(QFont::Bold);
        painter.setFont(f);
        painter.setPen(Qt::white);
        painter.drawText(circle, Qt::AlignCenter, m_badge);
        return;
    }
    const int iconSize = 20;
    // The icon is centred horizontally on a row 20 px from the top; the label sits below it from y
    // 33.
    const QPointF iconCenter(width() / 2.0, 20);
    const QPixmap pm = theme::icon(m_icon, fg, iconSize, devicePixelRatioF());
    painter.save();
    painter.translate(iconCenter);
    // Rotation about the icon's centre, since the painter was first moved there; an angle of 0
    // skips the rotate.
    if (m_angle)
        painter.rotate(m_angle);
    painter.drawPixmap(QPointF(-iconSize / 2.0, -iconSize / 2.0), pm);
    painter.restore();
    if (m_warning) {
        // The mark of changes that wait: an amber dot at the icon's upper right.
        painter.setPen(QPen(p.surface, 1.5));
        painter.setBrush(QColor("#f59e0b"));
        painter.drawEllipse(QPointF(iconCenter.x() + 9, iconCenter.y() - 8), 4, 4);
    }
    if (m_active) {
        // The bar on the left edge and the dot on the icon mark the active mode.
        painter.setPen(Qt::NoPen);
        painter.setBrush(p.accent);
        // A 3 by 20 px bar centred vertically on the left edge.
        painter.drawRoundedRect(QRectF(0, height() / 2.0 - 10, 3, 20), 1.5, 1.5);
        const QPointF dot(iconCenter.x() + 10, iconCenter.y() - 9);
        // A ring grows out of the dot and fades, then starts again.
        QColor ring = p.accent;
        // The pulse phase runs from 0 to 1: at 0 the ring has radius 3 and alpha 0.45, at 0.5
        // radius 5 and alpha 0.225, at 1 radius 7 and fully transparent.
        ring.setAlphaF(0.45 * (1 - m_pulse));
        painter.setBrush(ring);
        painter.drawEllipse(dot, 3 + 4 * m_pulse, 3 + 4 * m_pulse);
        painter.setBrush(p.accent);
        painter.drawEllipse(dot, 3, 3);
    }
    QFont f = font();
    f.setPointSizeF(8);
    f.setWeight(m_active ? QFont::DemiBold : QFont::Normal);
    painter.setFont(f);
    painter.setPen(fg);
    painter.drawText(QRectF(0, 33, width(), 18), Qt::AlignHCenter | Qt::AlignVCenter, m_label);
}

Sidebar::Sidebar(const QList<Mode>& modes, AppStore& app, Session& session, SyncSet& syncs, Clock* clock,
                 Appearance& appearance, QWidget* parent)
    : QWidget(parent)
    , m_app(app)
    , m_session(session)
    , m_syncs(syncs)
    , m_clock(clock)
    , m_appearance(appearance)
    , m_syncRotation(new Rotation(clock, this)) {
    setObjectName(QStringLiteral("sidebar"));
    setFixedWidth(Width);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 10, 4, 12);
    layout->setSpacing(4);

    auto* logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("logo"));
    logo->setAccessibleName(QStringLiteral("Mireva Logo"));
    logo->setAlignment(Qt::AlignCenter);
    logo->setFixedHeight(48);
    {
        const qreal dpr = devicePixelRatioF();
        // The logo is drawn into a pixmap sized in device pixels and then tagged with the ratio,
        // so it stays sharp on scaled screens.
        QPixmap pm(qRound(36 * dpr), qRound(36 * dpr));
        pm.fill(Qt::transparent);
        QPainter painter(&pm);
        QSvgRenderer(QStringLiteral(":/mireva/icons/mireva.svg")).render(&painter);
        painter.end();
        pm.setDevicePixelRatio(dpr);
        logo->setPixmap(pm);
    }
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    layout->addSpacing(8);

    const auto addButton = [&](const QString& icon, const QString& label, const QString& tip) {
        auto* b = new SidebarButton(icon, label, appearance, this);
        b->setToolTip(tip);
        // Every button gets the same delayed tooltip, shown to its right.
        DelayedToolTip::attach(b, clock, ToolTipDelayMs, DelayedToolTip::Side::Right);
        layout->addWidget(b, 0, Qt::AlignHCenter);
        return b;
    };
    for (const Mode& mode : modes) {
        auto* b = addButton(mode.icon, mode.label, mode.toolTip);
        b->setObjectName(QStringLiteral("mode-") + mode.key);
        // The key is copied into the lambda, so the mode table need not outlive the sidebar.
        connect(b, &QAbstractButton::clicked, this, [this, key = mode.key] { m_app.setMode(key); });
        // m_modes maps each key to its button for refresh and the pulse; a duplicate key would
        // keep only the last button.
        m_modes.insert(mode.key, b);
    }
    layout->addStretch(1);

    m_sync = addButton(QStringLiteral("sync"), QStringLiteral("同步中"), QString());
    m_sync->setObjectName(QStringLiteral("sync"));
    // Syncing is left to the sidebar's owner through syncRequested.
    connect(m_sync, &QAbstractButton::clicked, this, &Sidebar::syncRequested);
    m_account = addButton(QStringLiteral("user"), QString(), QString());
    m_account->setObjectName(QStringLiteral("account"));
    connect(m_account, &QAbstractButton::clicked, this, [this] { m_app.toggleProfile(); });
    m_signIn = addButton(QStringLiteral("login"), QStringLiteral("登录"), QStringLiteral("登录账号"));
    m_signIn->setObjectName(QStringLiteral("signIn"));
    connect(m_signIn, &QAbstractButton::clicked, this, [this] {
        // Opened on purpose: no hint of an earlier guard.
        m_session.setLoginPromptMessage(QString());
        m_session.openLoginModal();
    });

    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("separator"));
    line->setFixedSize(32, 1);
    layout->addSpacing(4);
    layout->addWidget(line, 0, Qt::AlignHCenter);
    layout->addSpacing(4);

    m_widget = addButton(QStringLiteral("widget"), QStringLiteral("挂件"), QStringLiteral("桌面浮窗挂件"));
    m_widget->setObjectName(QStringLiteral("widget"));
    connect(m_widget, &QAbstractButton::clicked, this, &Sidebar::widgetToggleRequested);
    m_settings =
        addButton(QStringLiteral("settings"), QStringLiteral("设置"), QStringLiteral("系统个性化设置"));
    m_settings->setObjectName(QStringLiteral("settings"));
    connect(m_settings, &QAbstractButton::clicked, this, [this] { m_app.toggleSettings(); });

    // Mode and session changes refresh everything; sync changes only update the sync button.
    connect(&app, &AppStore::changed, this, &Sidebar::refresh);
    connect(&syncs, &SyncSet::syncingChanged, this, &Sidebar::updateSpinner);
    connect(m_syncRotation, &Rotation::turned, m_sync, &SidebarButton::setSpinAngle);
    connect(&session, &Session::changed, this, &Sidebar::refresh);
    connect(&appearance, &Appearance::changed, this, qOverload<>(&QWidget::update));
    refresh();
}

void Sidebar::refresh() {
    const QString mode = m_app.currentMode();
    for (auto it = m_modes.cbegin(); it != m_modes.cend(); ++it)
        it.value()->setActive(it.key() == mode);

    const bool signedIn = m_session.isSignedIn();
    const std::optional<QString> nickname = m_session.nickname();
    // Sync shows for anyone signed in, but the account badge needs a nickname too; signed in
    // without a nickname, the sign-in button stays.
    m_sync->setVisible(signedIn);
    m_account->setVisible(signedIn && nickname.has_value());
    m_signIn->setVisible(!(signedIn && nickname.has_value()));
    if (nickname) {
        // First letter upper-cased, e.g. "alice" becomes "A"; an empty nickname gives "U".
        const QString letter = nickname->isEmpty() ? QStringLiteral("U") : nickname->left(1).toUpper();
        // The badge is ringed while the profile drawer is open.
        m_account->setBadge(letter, m_app.showProfile());
        m_account->setToolTip(QStringLiteral("当前账号: ") + *nickname +
                              QStringLiteral("\n点击进入个人中心"));
        m_account->setAccessibleName(QStringLiteral("个人中心"));
        m_account->setAccessibleDescription(QStringLiteral("当前账号: ") + *nickname);
    }
    // refresh also updates the sync button, because its visibility may have just changed and the
    // rotation depends on it.
    updateSpinner();
}

QString Sidebar::syncToolTip() const {
    if (m_syncs.isSyncing())
        return QStringLiteral("正在同步到云端...");
    QStringList lines{QStringLiteral("手动同步数据")};
    // With no successful sync recorded, a second line says so instead of giving a time.
    if (const std::optional<qint64> last = m_syncs.lastSuccessMs()) {
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(*last);
        // Today's syncs show only the time; older ones show month and day as well.
        const QString time = at.date() == m_clock->today() ? at.toString(QStringLiteral("今天 HH:mm"))
                                                           : at.toString(QStringLiteral("M月d日 HH:mm"));
        lines << QStringLiteral("上次同步: ") + time;
    } else {
        lines << QStringLiteral("尚未同步");
    }
    // A failing state outranks pending changes, so only one of the two lines is added.
    if (m_syncs.isFailing())
        lines << QStringLiteral("同步失败，有修改等待同步，将自动重试");
    else if (m_syncs.hasPendingChanges())
        lines << QStringLiteral("有修改等待同步");
    return lines.join(QLatin1Char('\n'));
}

QString Sidebar::syncName() const {
    // The label under the icon always reads "同步中"; a screen reader hears the state the
    // turning icon and the mark show.
    if (m_syncs.isSyncing())
        return QStringLiteral("同步中");
    if (m_syncs.isFailing())
        return QStringLiteral("同步失败，点击重试");
    if (m_syncs.hasPendingChanges())
        return QStringLiteral("同步，有修改等待同步");
    return QStringLiteral("同步");
}

void Sidebar::updateSpinner() {
    const bool syncing = m_syncs.isSyncing();
    const QString tip = syncToolTip();
    m_sync->setToolTip(tip);
    m_sync->setAccessibleName(syncName());
    m_sync->setAccessibleDescription(tip);
    // The warning dot hides while a sync runs, since the turning icon already shows activity.
    m_sync->setWarning(!syncing && (m_syncs.hasPendingChanges() || m_syncs.isFailing()));
    // The icon turns only while syncing and while the button is visible within the sidebar, so a
    // hidden sync button costs no ticks.
    if (syncing && m_sync->isVisibleTo(this))
        m_syncRotation->start();
    else
        m_syncRotation->stop();
}

void Sidebar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The isActive check keeps a repeated show from starting a second 50 ms timer.
    if (m_clock && !m_clock->isActive(m_pulseTimer))
        m_pulseTimer = m_clock->repeating(50, this, [this] { pulseActiveDot(); });
}

void Sidebar::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (m_clock) {
        m_clock->stop(m_pulseTimer);
        // Reset so the next show sees no active timer and starts a new one.
        m_pulseTimer = Clock::NoTimer;
    }
}

void Sidebar::pulseActiveDot() {
    // Taken from the clock, not counted, so a late tick does not slow the pulse down.
    const qreal phase = static_cast<qreal>(m_clock->nowMs() % PulsePeriodMs) / PulsePeriodMs;
    // A current mode with no button gives a null pointer from value(), and nothing pulses.
    if (SidebarButton* active = m_modes.value(m_app.currentMode()))
        active->setPulsePhase(phase);
}

void Sidebar::paintEvent(QPaintEvent*) {
    const Palette& p = m_appearance.palette();
    QPainter painter(this);
    painter.fillRect(rect(), p.surface);
    // A one-pixel outline down the right edge separates the sidebar from the content.
    painter.fillRect(QRect(width() - 1, 0, 1, height()), p.outline);
}

} // namespace mireva
