/*
 * Shows one task's countdown either as a compact chip button or as a full card with a badge, time
 * and total labels, a start/pause button and a remove button. refresh() runs on each store change:
 * it reads the task, keeps its countdown, shows or hides the control when it has a parent, and
 * keeps a repeating redraw timer on the clock only while the countdown ticks. redraw() sets the
 * time text from the clock's now and calls restyle(), which applies colours, icons and accessible
 * names and skips stylesheet work while a stored style key is unchanged. followPulse() runs a
 * second timer for the badge's breathing icon, only for the full form while it is visible and
 * ticking. The static chip helpers give the task list a painted chip that matches the compact
 * form.
 */
#include "TaskTimerControl.h"

#include "TodoStore.h"
#include "ui/Appearance.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

namespace mireva {

namespace {
// Blue marks a running countdown, Orange a waiting one; a finished one is Grey on the chip and
// Green on the card's badge.
const QColor Blue("#3b82f6");
const QColor Grey("#9ca3af");
const QColor Orange("#f97316");
const QColor Green("#22c55e");

// Takes the base font by value and returns it at 8.5 pt medium; chipSize() measures with the same
// font paintChip() draws with, so the two agree.
QFont chipFont(QFont f) {
    f.setPointSizeF(8.5);
    f.setWeight(QFont::Medium);
    return f;
}
constexpr int ChipHeight = 20;
constexpr int ChipIcon = 12;
constexpr int BadgeSize = 44;
constexpr int BadgeIcon = 22;

// The white timer icon at an opacity.
QPixmap fadedIcon(const QString& name, int size, qreal dpr, qreal opacity) {
    const QPixmap icon = theme::icon(name, Qt::white, size, dpr);
    if (opacity >= 1.0)
        return icon;
    QPixmap faded(icon.size());
    faded.setDevicePixelRatio(icon.devicePixelRatio());
    faded.fill(Qt::transparent);
    QPainter p(&faded);
    p.setOpacity(opacity);
    p.drawPixmap(0, 0, icon);
    return faded;
}
} // namespace

// The full card's round badge: the state's colour with its icon, which may pulse.
class TimerBadge : public QWidget {
public:
    explicit TimerBadge(QWidget* parent)
        : QWidget(parent) {
        setFixedSize(BadgeSize, BadgeSize);
    }
    void set(const QColor& fill, const QString& icon, qreal opacity) {
        // The pulse calls this every frame, so an unchanged fill, icon and opacity cause no
        // repaint.
        if (fill == m_fill && icon == m_icon && qFuzzyCompare(opacity, m_opacity))
            return;
        m_fill = fill;
        m_icon = icon;
        m_opacity = opacity;
        update();
    }
    void setIconOpacity(qreal opacity) { set(m_fill, m_icon, opacity); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_fill);
        p.drawEllipse(QRectF(rect()));
        if (m_icon.isEmpty())
            return;
        p.setOpacity(m_opacity);
        // Centres the icon in the badge: (44 - 22) / 2 = 11 px from the top and left.
        const qreal at = (BadgeSize - BadgeIcon) / 2.0;
        p.drawPixmap(QPointF(at, at), theme::icon(m_icon, Qt::white, BadgeIcon, devicePixelRatioF()));
    }

private:
    QColor m_fill;
    QString m_icon;
    qreal m_opacity = 1.0;
};

TaskTimerControl::TaskTimerControl(TodoStore& store, Clock* clock, Appearance& appearance, Form form,
                                   QString taskId, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_clock(clock)
    , m_appearance(appearance)
    , m_form(form)
    , m_taskId(std::move(taskId)) {
    if (form == Form::Compact) {
        setObjectName(QStringLiteral("taskTimerChip"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        m_chip = new QToolButton(this);
        m_chip->setObjectName(QStringLiteral("timerChip"));
        m_chip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        m_chip->setCursor(Qt::PointingHandCursor);
        // A click on the chip starts or pauses, as the card's start/pause button does.
        connect(m_chip, &QToolButton::clicked, this, &TaskTimerControl::startOrPause);
        row->addWidget(m_chip);
    } else {
        setObjectName(QStringLiteral("taskTimerCard"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 12, 14, 12);
        row->setSpacing(12);
        m_badge = new TimerBadge(this);
        m_badge->setObjectName(QStringLiteral("timerBadge"));
        row->addWidget(m_badge);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        m_time = new QLabel(this);
        m_time->setObjectName(QStringLiteral("timerTime"));
        QFont big = m_time->font();
        big.setPointSizeF(20);
        big.setWeight(QFont::Bold);
        big.setStyleHint(QFont::Monospace);
        m_time->setFont(big);
        m_total = new QLabel(this);
        m_total->setObjectName(QStringLiteral("timerTotal"));
        texts->addWidget(m_time);
        texts->addWidget(m_total);
        // The stretch of 1 gives the spare width to the labels, which pushes the buttons to the
        // right edge.
        row->addLayout(texts, 1);
        m_startPause = new QToolButton(this);
        m_startPause->setObjectName(QStringLiteral("timerStartPause"));
        m_startPause->setFixedSize(40, 40);
        m_startPause->setIconSize(QSize(18, 18));
        m_startPause->setCursor(Qt::PointingHandCursor);
        connect(m_startPause, &QToolButton::clicked, this, &TaskTimerControl::startOrPause);
        row->addWidget(m_startPause);
        m_remove = new QPushButton(QStringLiteral("移除"), this);
        m_remove->setObjectName(QStringLiteral("timerRemove"));
        m_remove->setAccessibleName(QStringLiteral("移除倒计时"));
        m_remove->setCursor(Qt::PointingHandCursor);
        m_remove->setFlat(true);
        connect(m_remove, &QPushButton::clicked, this, &TaskTimerControl::remove);
        row->addWidget(m_remove);
    }
    // A store change can change the countdown itself, so it goes through refresh(); an appearance
    // change only needs new colours.
    connect(&store, &TodoStore::changed, this, &TaskTimerControl::refresh);
    connect(&appearance, &Appearance::changed, this, &TaskTimerControl::restyle);
    // Builds the countdown, the visibility and the first text before the control is shown.
    refresh();
}

void TaskTimerControl::setTaskId(const QString& id) {
    // The same id does nothing, so no store lookup or restyle runs.
    if (id == m_taskId)
        return;
    m_taskId = id;
    refresh();
}

bool TaskTimerControl::isRedrawing() const {
    return m_clock->isActive(m_redraw);
}

bool TaskTimerControl::isPulsing() const {
    return m_clock->isActive(m_pulse);
}

qreal TaskTimerControl::pulseOpacity(qint64 nowMs) {
    // The phase runs from 0 up to 1 once every PulseMs; the cosine then gives 1.0 at phase 0, 0.75
    // at 0.25 (500 ms), 0.5 at 0.5 (1000 ms), and back to 1.0.
    const qreal phase = static_cast<qreal>(nowMs % PulseMs) / PulseMs;
    return 0.75 + 0.25 * std::cos(2 * std::numbers::pi * phase);
}

qreal TaskTimerControl::chipIconOpacity(ChipState state, qint64 nowMs) {
    if (state != ChipState::Running)
        return 1.0;
    // Alternates with each 500 ms redraw: now in 0–499 gives 1.0, 500–999 gives 0.45, 1000–1499
    // gives 1.0 again.
    return (nowMs / RedrawMs) % 2 == 0 ? 1.0 : 0.45;
}

void TaskTimerControl::followPulse() {
    // Only the full card pulses, and only while it is visible and its countdown ticks.
    const bool pulsing = m_form == Form::Full && isVisible() && m_countdown && m_countdown->isTicking();
    if (pulsing && !m_clock->isActive(m_pulse)) {
        // pulse() runs once at once so the icon has its opacity before the first 50 ms frame.
        m_pulse = m_clock->repeating(PulseFrameMs, this, [this] { pulse(); });
        pulse();
    } else if (!pulsing && m_pulse != Clock::NoTimer) {
        m_clock->stop(m_pulse);
        m_pulse = Clock::NoTimer;
        // Resets the opacity so iconOpacity() reports 1 and the badge draws its icon at full
        // strength once the pulse stops.
        m_iconOpacity = 1.0;
        if (m_badge)
            m_badge->setIconOpacity(1.0);
    }
}

void TaskTimerControl::pulse() {
    m_iconOpacity = pulseOpacity(m_clock->nowMs());
    // m_badge exists only in the full form, which followPulse() requires before it starts this
    // timer.
    m_badge->setIconOpacity(m_iconOpacity);
}

void TaskTimerControl::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Showing or hiding re-checks visibility, so a hidden card keeps no pulse timer running.
    followPulse();
}

void TaskTimerControl::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    followPulse();
}

QString TaskTimerControl::shownText() const {
    return TaskCountdown::clockText(m_shownSeconds);
}

void TaskTimerControl::refresh() {
    // A task the store no longer has leaves no countdown, which hides the control.
    const std::optional<Todo> todo = m_store.todo(m_taskId);
    m_countdown = todo ? TaskCountdown::of(*todo) : std::nullopt;
    // Only a child widget is shown or hidden here; setVisible(true) on a widget without a parent
    // would open it as a window.
    if (parentWidget())
        setVisible(m_countdown.has_value());
    const bool ticking = m_countdown && m_countdown->isTicking();
    // The isActive check keeps repeated refreshes from starting a second redraw timer.
    if (ticking && !m_clock->isActive(m_redraw))
        m_redraw = m_clock->repeating(RedrawMs, this, [this] { redraw(); });
    else if (!ticking && m_redraw != Clock::NoTimer) {
        m_clock->stop(m_redraw);
        m_redraw = Clock::NoTimer;
    }
    followPulse();
    // Draws at once instead of waiting up to 500 ms for the first timer tick.
    redraw();
}

void TaskTimerControl::redraw() {
    if (!m_countdown)
        return;
    const qint64 now = m_clock->nowMs();
    if (m_countdown->hasRunOut(now)) {
        // The store's change comes back through refresh(), which draws the stopped countdown.
        if (const std::optional<Todo> todo = m_store.todo(m_taskId))
            stopIfRunOut(m_store, *todo, now);
        return;
    }
    // startOrPause() pauses at this value, so a pause keeps the seconds the user saw.
    m_shownSeconds = m_countdown->secondsLeft(now);
    const QString text = TaskCountdown::clockText(m_shownSeconds);
    if (m_chip) {
        // Setting the text only when it differs spares the label a relayout and repaint on each
        // tick.
        if (m_chip->text() != text)
            m_chip->setText(text);
    } else if (m_time->text() != text) {
        m_time->setText(text);
    }
    restyle();
}

void TaskTimerControl::restyle() {
    if (!m_countdown)
        return;
    const qint64 now = m_clock->nowMs();
    const ChipState state = chipState(*m_countdown, now);
    const qreal dpr = devicePixelRatioF();
    const QString time = TaskCountdown::clockText(m_shownSeconds);
    if (m_chip) {
        const QColor bg = chipColor(state);
        m_iconOpacity = chipIconOpacity(state, now);
        // The key holds colour, time and icon opacity; the time is in it because the accessible
        // name carries the remaining time.
        const QString key = bg.name() + time + QString::number(m_iconOpacity);
        if (m_chip->property("styleKey").toString() == key)
            return;
        m_chip->setProperty("styleKey", key);
        m_chip->setIcon(fadedIcon(QStringLiteral("focus"), ChipIcon, dpr, m_iconOpacity));
        m_chip->setStyleSheet(
            QStringLiteral("QToolButton#timerChip { background: %1; color: white; border: none;"
                           " border-radius: 6px; padding: 2px 7px; font-weight: 500; }")
                .arg(bg.name()));
        // A finished chip has no action: the press goes to the row under it.
        m_chip->setAttribute(Qt::WA_TransparentForMouseEvents, state == ChipState::Finished);
        // A finished chip takes no focus, matching its pass-through of mouse presses.
        m_chip->setFocusPolicy(state == ChipState::Finished ? Qt::NoFocus : Qt::StrongFocus);
        m_chip->setAccessibleName(
            state == ChipState::Running    ? QStringLiteral("暂停倒计时，剩余 %1").arg(time)
            : state == ChipState::Finished ? QStringLiteral("倒计时已结束")
                                           : QStringLiteral("开始倒计时，剩余 %1").arg(time));
        return;
    }
    const Palette& pal = m_appearance.palette();
    // The card's badge shows a finished countdown in Green, where the chip uses Grey.
    const QColor badge = state == ChipState::Running ? Blue : state == ChipState::Finished ? Green : Orange;
    const QString badgeIcon =
        state == ChipState::Finished ? QStringLiteral("check-circle") : QStringLiteral("focus");
    // While the pulse runs, the badge keeps the opacity pulse() last set; otherwise it draws at
    // full opacity.
    m_badge->set(badge, badgeIcon, isPulsing() ? m_iconOpacity : 1.0);
    const QString key = badge.name() + pal.text.name();
    // Integer division by 60, so 1500 gives 25 and 1530 also gives 25.
    m_total->setText(QStringLiteral("总时长: %1分钟").arg(m_countdown->duration / 60));
    m_time->setAccessibleName(QStringLiteral("剩余时间 %1").arg(time));
    m_startPause->setVisible(state != ChipState::Finished);
    m_startPause->setToolTip(state == ChipState::Running ? QStringLiteral("暂停") : QStringLiteral("开始"));
    m_startPause->setAccessibleName(state == ChipState::Running ? QStringLiteral("暂停倒计时")
                                                                : QStringLiteral("开始倒计时"));
    m_startPause->setIcon(theme::icon(
        state == ChipState::Running ? QStringLiteral("pause") : QStringLiteral("play"), Qt::white, 18, dpr));
    // The stylesheets depend on the badge colour, the text colour and the running state (seen
    // through the button's accessible name), so they are reapplied only when one of these changes.
    if (property("styleKey").toString() == key + m_startPause->accessibleName())
        return;
    setProperty("styleKey", key + m_startPause->accessibleName());
    m_time->setStyleSheet(QStringLiteral("color: %1;").arg(pal.text.name()));
    m_total->setStyleSheet(QStringLiteral("color: %1; font-size: 9pt;").arg(pal.textMuted.name()));
    m_startPause->setStyleSheet(
        QStringLiteral("QToolButton { background: %1; border: none; border-radius: 20px; }"
                       "QToolButton:focus { border: 2px solid %2; }")
            .arg((state == ChipState::Running ? Orange : Blue).name(), pal.text.name()));
    m_remove->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 4px 8px; }"
                                           "QPushButton:hover, QPushButton:focus { color: %2; }")
                                .arg(pal.textMuted.name(), pal.danger.name()));
    update();
}

void TaskTimerControl::startOrPause() {
    // Drawing first refreshes m_shownSeconds and stops a countdown that has run out before the
    // choice below is made.
    redraw(); // the seconds left as drawn now
    if (!m_countdown)
        return;
    const qint64 now = m_clock->nowMs();
    if (m_countdown->isFinished(now))
        return;
    if (m_countdown->isTicking())
        m_store.pauseTodoTimer(m_taskId, static_cast<int>(m_shownSeconds));
    else
        m_store.startTodoTimer(m_taskId);
}

void TaskTimerControl::remove() {
    // The store's change comes back through refresh(), which finds no countdown and hides the
    // control.
    m_store.clearTodoTimer(m_taskId);
}

void TaskTimerControl::paintEvent(QPaintEvent*) {
    // The compact form paints no card; its chip button draws itself.
    if (m_form != Form::Full || !m_countdown)
        return;
    const Palette& pal = m_appearance.palette();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // The half-pixel inset puts the 1 px border on pixel centres so it draws crisp inside the
    // widget, with 14 px corners.
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    p.fillPath(card, pal.surface);
    p.setPen(QPen(pal.border, 1));
    p.drawPath(card);
}

TaskTimerControl::ChipState TaskTimerControl::chipState(const TaskCountdown& countdown, qint64 nowMs) {
    // A finished countdown counts as finished even if it is still marked as ticking.
    if (countdown.isFinished(nowMs))
        return ChipState::Finished;
    return countdown.isTicking() ? ChipState::Running : ChipState::Waiting;
}

QColor TaskTimerControl::chipColor(ChipState state) {
    switch (state) {
    case ChipState::Running:
        return Blue;
    case ChipState::Finished:
        return Grey;
    case ChipState::Waiting:
        break;
    }
    // Waiting, and any state not listed above, falls through to Orange.
    return Orange;
}

QSize TaskTimerControl::chipSize(const QFont& base, qint64 seconds) {
    const QFontMetrics fm(chipFont(base));
    // As wide as the longest text of its digit count, so the chip keeps its size while it ticks.
    const QString widest = seconds >= 6000 ? QStringLiteral("000:00") : QStringLiteral("00:00");
    // Width is the text plus 7 px padding on each side, the 12 px icon and a 2 px gap, the same
    // insets paintChip() uses.
    return {fm.horizontalAdvance(widest) + 14 + ChipIcon + 2, ChipHeight};
}

void TaskTimerControl::paintChip(QPainter* p, const QRect& rect, const QFont& base, ChipState state,
                                 const QString& text, qreal iconOpacity) {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect), 6, 6);
    p->fillPath(path, chipColor(state));
    p->save();
    // Multiplies the painter's current opacity so a faded row stays faded; save/restore keeps the
    // text below at the earlier opacity.
    p->setOpacity(p->opacity() * iconOpacity);
    p->drawPixmap(
        QPointF(rect.left() + 6, rect.top() + (rect.height() - ChipIcon) / 2.0),
        theme::icon(QStringLiteral("focus"), Qt::white, ChipIcon, p->device()->devicePixelRatioF()));
    p->restore();
    p->setFont(chipFont(base));
    p->setPen(Qt::white);
    // The text starts 7 + 12 + 2 = 21 px from the left edge and stops 7 px from the right edge.
    p->drawText(QRectF(rect).adjusted(7 + ChipIcon + 2, 0, -7, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
}

} // namespace mireva
