#include "FocusView.h"

#include "FocusStore.h"
#include "ProgressRing.h"
#include "account/Session.h"
#include "ui/Appearance.h"
#include "ui/ButtonKeys.h"
#include "ui/FocusRing.h"
#include "ui/Theme.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

#include <cmath>
#include <numbers>

namespace mireva {

namespace {

const QColor Blue("#3b82f6");
const QColor BlueHover("#2563eb");
const QColor Orange("#f97316");
const QColor OrangeHover("#ea580c");
const QColor Grey("#94a3b8");

// The small dot before "专注中...": it breathes while the timer runs.
class PulseDot : public QWidget {
public:
    PulseDot(Clock* clock, QWidget* parent)
        : QWidget(parent)
        , m_clock(clock) {
        setFixedSize(10, 10);
        setAccessibleName(QString());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        qreal alpha = 1.0;
        if (m_clock) {
            const double t = double(m_clock->nowMs() % FocusView::PulseMs) / FocusView::PulseMs;
            alpha = 0.4 + 0.6 * (0.5 + 0.5 * std::cos(2 * std::numbers::pi * t));
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor c = Blue;
        c.setAlphaF(alpha);
        painter.setBrush(c);
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }

private:
    QPointer<Clock> m_clock;
};

QString presetName(int minutes) {
    return QStringLiteral("%1 分钟").arg(minutes);
}

} // namespace

FocusView::FocusView(FocusStore& focus, Session& session, Clock* clock, Appearance& appearance,
                     QWidget* parent)
    : FocusView(focus, session, clock, appearance, Form::Full, parent) {}

FocusView::FocusView(FocusStore& focus, Session& session, Clock* clock, Appearance& appearance, Form form,
                     QWidget* parent)
    : ModePage(parent)
    , m_focus(focus)
    , m_session(session)
    , m_clock(clock)
    , m_appearance(appearance)
    , m_form(form) {
    const bool compact = form == Form::Compact;
    setObjectName(compact ? QStringLiteral("focusCompactView") : QStringLiteral("focusView"));

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("focusScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scroll);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("focusContent"));
    m_halves = new QBoxLayout(QBoxLayout::LeftToRight, content);
    if (compact) {
        m_halves->setContentsMargins(16, 12, 16, 16);
        m_halves->setSpacing(16);
    } else {
        m_halves->setContentsMargins(32, 32, 32, 32);
        m_halves->setSpacing(40);
    }

    // The ring, with the time, the progress and the status inside it.
    auto* ringHalf = new QWidget(content);
    auto* ringLayout = new QVBoxLayout(ringHalf);
    ringLayout->setContentsMargins(0, 0, 0, 0);
    m_ring = new ProgressRing(compact ? ProgressRing::compact() : ProgressRing::large(), appearance, clock,
                              ringHalf);
    ringLayout->addWidget(m_ring, 0, Qt::AlignCenter);
    auto* inside = new QVBoxLayout(m_ring);
    inside->setAlignment(Qt::AlignCenter);
    inside->setSpacing(6);
    m_time = new QLabel(m_ring);
    m_time->setObjectName(QStringLiteral("focusTime"));
    m_time->setAccessibleName(QStringLiteral("剩余时间"));
    m_time->setAlignment(Qt::AlignCenter);
    inside->addWidget(m_time, 0, Qt::AlignHCenter);
    auto* below = new QHBoxLayout;
    below->setSpacing(10);
    m_progress = new QLabel(m_ring);
    m_progress->setObjectName(QStringLiteral("focusProgress"));
    m_progress->setAccessibleName(QStringLiteral("专注进度"));
    m_separator = new QWidget(m_ring);
    m_separator->setFixedSize(1, 14);
    m_dot = new PulseDot(clock, m_ring);
    m_dot->setObjectName(QStringLiteral("focusStatusDot"));
    m_status = new QLabel(m_ring);
    m_status->setObjectName(QStringLiteral("focusStatus"));
    m_status->setAccessibleName(QStringLiteral("专注状态"));
    below->addWidget(m_progress);
    below->addWidget(m_separator, 0, Qt::AlignVCenter);
    below->addWidget(m_dot, 0, Qt::AlignVCenter);
    below->addWidget(m_status);
    inside->addLayout(below);
    inside->setAlignment(below, Qt::AlignHCenter);

    // The controls.
    auto* controls = new QWidget(content);
    controls->setObjectName(QStringLiteral("focusControls"));
    controls->setMaximumWidth(420);
    auto* column = new QVBoxLayout(controls);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_heading = new QLabel(QStringLiteral("专注空间"), controls);
    m_heading->setObjectName(QStringLiteral("focusHeading"));
    m_line = new QLabel(QStringLiteral("抛开杂念，让每一分钟都产生价值。"), controls);
    m_line->setObjectName(QStringLiteral("focusLine"));
    m_line->setWordWrap(true);
    m_section = new QLabel(QStringLiteral("设置时长"), controls);
    m_section->setObjectName(QStringLiteral("focusSection"));
    if (compact) {
        m_heading->hide();
        m_line->hide();
        m_section->hide();
    } else {
        column->addWidget(m_heading);
        column->addSpacing(8);
        column->addWidget(m_line);
        column->addSpacing(28);
        column->addWidget(m_section);
        column->addSpacing(12);
    }

    auto* presets = new QHBoxLayout;
    presets->setSpacing(10);
    for (int minutes : focusdisplay::Presets) {
        auto* button = new QPushButton(QString::number(minutes), controls);
        button->setObjectName(QStringLiteral("preset%1").arg(minutes));
        button->setAccessibleName(presetName(minutes));
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setMinimumHeight(compact ? 36 : 44);
        pressOnEnter(button);
        connect(button, &QPushButton::clicked, this, [this, minutes] { choosePreset(minutes); });
        presets->addWidget(button);
        m_presets << button;
    }
    column->addLayout(presets);
    column->addSpacing(12);

    m_customButton = new QPushButton(QStringLiteral("自定义其他时长"), controls);
    m_customButton->setObjectName(QStringLiteral("customLength"));
    m_customButton->setAccessibleName(QStringLiteral("自定义其他时长"));
    m_customButton->setCursor(Qt::PointingHandCursor);
    m_customButton->setMinimumHeight(compact ? 34 : 40);
    pressOnEnter(m_customButton);
    connect(m_customButton, &QPushButton::clicked, this, &FocusView::openCustom);
    m_customField = new QLineEdit(controls);
    m_customField->setObjectName(QStringLiteral("customLengthField"));
    m_customField->setAccessibleName(QStringLiteral("自定义时长（分钟）"));
    m_customField->setPlaceholderText(compact ? QStringLiteral("输入分钟...")
                                              : QStringLiteral("请输入分钟数..."));
    m_customField->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_customField->setMinimumHeight(compact ? 34 : 40);
    m_customField->hide();
    m_customField->installEventFilter(this);
    connect(m_customField, &QLineEdit::returnPressed, this, &FocusView::commitCustom);
    column->addWidget(m_customButton);
    column->addWidget(m_customField);
    column->addSpacing(compact ? 16 : 28);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(12);
    m_start = new QPushButton(controls);
    m_start->setObjectName(QStringLiteral("focusStart"));
    m_start->setCursor(Qt::PointingHandCursor);
    m_start->setMinimumHeight(compact ? 42 : 52);
    m_start->setIconSize(QSize(18, 18));
    pressOnEnter(m_start);
    connect(m_start, &QPushButton::clicked, this, &FocusView::toggle);
    m_reset = new QToolButton(controls);
    m_reset->setObjectName(QStringLiteral("focusReset"));
    m_reset->setAccessibleName(QStringLiteral("重置计时"));
    m_reset->setToolTip(QStringLiteral("重置"));
    m_reset->setCursor(Qt::PointingHandCursor);
    m_reset->setFixedSize(compact ? 42 : 52, compact ? 42 : 52);
    m_reset->setIconSize(QSize(20, 20));
    m_reset->setFocusPolicy(Qt::StrongFocus);
    pressOnEnter(m_reset);
    connect(m_reset, &QToolButton::clicked, this, &FocusView::reset);
    actions->addWidget(m_start, 1);
    actions->addWidget(m_reset);
    column->addLayout(actions);
    column->addStretch(1);

    m_halves->addStretch(1);
    m_halves->addWidget(ringHalf, 0, Qt::AlignCenter);
    m_halves->addWidget(controls, 0, compact ? Qt::AlignHCenter : Qt::AlignCenter);
    m_halves->addStretch(1);
    m_scroll->setWidget(content);
    new FocusRing(content, appearance);

    setTabOrder(m_presets.constLast(), m_customButton);
    setTabOrder(m_customButton, m_customField);
    setTabOrder(m_customField, m_start);
    setTabOrder(m_start, m_reset);

    connect(&m_focus, &FocusStore::changed, this, [this] { refresh(true); });
    connect(&appearance, &Appearance::changed, this, &FocusView::restyle);
    m_customField->setText(QString::number(m_focus.totalMinutes()));
    restyle();
    refresh(false);
}

FocusView::~FocusView() {
    if (m_clock)
        m_clock->stop(m_pulse);
}

QPushButton* FocusView::presetButton(int minutes) const {
    for (qsizetype i = 0; i < qsizetype(focusdisplay::Presets.size()); ++i)
        if (focusdisplay::Presets[size_t(i)] == minutes)
            return m_presets.at(i);
    return nullptr;
}

bool FocusView::isPresetFilled(int minutes) const {
    return !m_customOpen && m_focus.totalMinutes() == minutes;
}

QColor FocusView::statusColor() const {
    switch (m_shownStatus) {
    case focusdisplay::Status::Running:
        return Blue;
    case focusdisplay::Status::Paused:
        return Orange;
    case focusdisplay::Status::Ready:
        break;
    }
    return Grey;
}

void FocusView::refresh(bool animate) {
    const int total = m_focus.totalMinutes();
    const int left = m_focus.timeLeft();
    const bool running = m_focus.isActive();
    const double percent = focusdisplay::progress(total, left);
    const QString time = focusdisplay::timeText(left);
    const QString progress = focusdisplay::progressLabel(percent);
    m_shownStatus = focusdisplay::status(running, total, left);
    const QString status = focusdisplay::statusText(m_shownStatus);

    m_time->setText(time);
    m_progress->setText(progress);
    m_status->setText(status);
    m_ring->setProgress(percent, animate && isVisible());
    m_ring->setSpokenText(QStringLiteral("剩余 %1，%2，%3").arg(time, progress, status));
    restyleControls();
}

void FocusView::restyleControls() {
    // A tick changes only the texts above; the controls are styled anew only when their look
    // changes, since each style sheet polishes its widget again.
    const bool running = m_focus.isActive();
    const QString look = QStringLiteral("%1 %2 %3 %4 %5")
                             .arg(running)
                             .arg(m_focus.totalMinutes())
                             .arg(m_customOpen)
                             .arg(int(m_shownStatus))
                             .arg(m_appearance.isDark());
    if (look == m_look)
        return;
    m_look = look;
    m_status->setStyleSheet(
        QStringLiteral("color: %1; font-size: 11pt; font-weight: 600;").arg(statusColor().name()));
    m_dot->setVisible(running);
    m_ring->setRunning(running);

    const Palette& p = m_appearance.palette();
    for (qsizetype i = 0; i < m_presets.size(); ++i) {
        QPushButton* button = m_presets.at(i);
        const bool filled = isPresetFilled(focusdisplay::Presets[size_t(i)]);
        button->setChecked(filled);
        button->setEnabled(!running);
        const QString look =
            filled    ? QStringLiteral("background: %1; color: white; border: 1px solid %1;").arg(Blue.name())
            : running ? QStringLiteral("background: %1; color: %2; border: 1px solid %3;")
                            .arg(p.card.name(), p.textFaint.name(), p.border.name())
                      : QStringLiteral("background: %1; color: %2; border: 1px solid %3;")
                            .arg(p.card.name(), p.text.name(), p.border.name());
        button->setStyleSheet(
            QStringLiteral("QPushButton { %1 border-radius: 12px; font-size: %3pt; font-weight: 600; }"
                           "QPushButton:hover:enabled:!checked { border-color: %2; }")
                .arg(look, Blue.name())
                .arg(m_form == Form::Compact ? 11 : 13));
    }
    // The custom length is not offered while running.
    m_customButton->setVisible(!running && !m_customOpen);
    m_customField->setVisible(!running && m_customOpen);

    m_start->setText(running ? QStringLiteral("暂停") : QStringLiteral("开始专注"));
    m_start->setAccessibleName(m_start->text());
    m_start->setIcon(QIcon(theme::icon(running ? QStringLiteral("pause") : QStringLiteral("play"), Qt::white,
                                       18, devicePixelRatioF())));
    const QColor fill = running ? Orange : Blue;
    const QColor hover = running ? OrangeHover : BlueHover;
    m_start->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: "
                       "14px; font-size: 13pt; font-weight: 600; padding: 0 18px; }"
                       "QPushButton:hover { background: %2; }")
            .arg(fill.name(), hover.name()));
    updatePulse();
}

void FocusView::restyle() {
    const Palette& p = m_appearance.palette();
    const bool compact = m_form == Form::Compact;
    // The compact form sits on a rounded card: it lets the card's corners show through.
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea, #focusContent { background: %1; }")
                                .arg(compact ? QStringLiteral("transparent") : p.window.name()));
    m_time->setStyleSheet(QStringLiteral("color: %1; font-size: %2pt; font-weight: 300;")
                              .arg(p.text.name())
                              .arg(compact ? 30 : 54));
    m_progress->setStyleSheet(
        QStringLiteral("color: %1; font-size: 11pt; font-weight: 600;").arg(p.textMuted.name()));
    m_separator->setStyleSheet(QStringLiteral("background: %1;").arg(p.border.name()));
    m_heading->setStyleSheet(
        QStringLiteral("color: %1; font-size: 22pt; font-weight: 700;").arg(p.text.name()));
    m_line->setStyleSheet(QStringLiteral("color: %1; font-size: 11pt;").arg(p.textMuted.name()));
    m_section->setStyleSheet(
        QStringLiteral("color: %1; font-size: 10pt; font-weight: 600; letter-spacing: 1px;")
            .arg(p.textFaint.name()));
    m_customButton->setIcon(
        QIcon(theme::icon(QStringLiteral("pencil"), p.textMuted, 16, devicePixelRatioF())));
    m_customButton->setStyleSheet(
        QStringLiteral(
            "QPushButton { background: transparent; color: %1; border: 1px dashed %2; border-radius: 12px; "
            "font-size: 10.5pt; padding: 0 12px; }"
            "QPushButton:hover { color: %3; border-color: %3; }")
            .arg(p.textMuted.name(), p.border.name(), Blue.name()));
    m_customField->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; "
                       "border-radius: 12px; padding: 0 12px; font-size: 11pt; }"
                       "QLineEdit:focus { border: 2px solid %4; }")
            .arg(p.card.name(), p.text.name(), p.border.name(), Blue.name()));
    m_reset->setIcon(QIcon(theme::icon(QStringLiteral("rotate-ccw"), p.textMuted, 20, devicePixelRatioF())));
    m_reset->setStyleSheet(
        QStringLiteral("QToolButton { background: %1; border: 1px solid %2; border-radius: 14px; }"
                       "QToolButton:hover { background: %3; }")
            .arg(p.card.name(), p.border.name(), p.cardHover.name()));
    m_look.clear();
    refresh(false);
}

void FocusView::choosePreset(int minutes) {
    if (!m_focus.isActive() && m_session.requireLogin()) {
        m_customOpen = false;
        m_customField->setText(QString::number(minutes));
        m_focus.setTotalMinutes(minutes);
        m_focus.setTimeLeft(minutes * 60);
    }
    m_look.clear(); // the click toggled the button's checked state; show the store's again
    refresh(true);
}

void FocusView::openCustom() {
    if (m_focus.isActive())
        return;
    m_customOpen = true;
    m_customField->setText(QString::number(m_focus.totalMinutes()));
    refresh(false);
    m_customField->setFocus(Qt::OtherFocusReason);
    m_customField->selectAll();
}

void FocusView::commitCustom() {
    if (!m_customOpen)
        return;
    const std::optional<int> minutes = focusdisplay::customMinutes(m_customField->text());
    if (!minutes) {
        closeCustom();
        return;
    }
    // The sign-in dialog takes the focus from the field; that is no second commit.
    m_customOpen = false;
    if (!m_session.requireLogin()) {
        m_customOpen = true;
        return;
    }
    m_focus.setTotalMinutes(*minutes);
    m_focus.setTimeLeft(*minutes * 60);
    m_customField->setText(QString::number(*minutes));
    const bool hadFocus = m_customField->hasFocus();
    refresh(false);
    if (hadFocus)
        m_customButton->setFocus(Qt::OtherFocusReason);
}

void FocusView::closeCustom() {
    const bool hadFocus = m_customField->hasFocus();
    m_customOpen = false;
    m_customField->setText(QString::number(m_focus.totalMinutes()));
    refresh(false);
    if (hadFocus && m_customButton->isVisible())
        m_customButton->setFocus(Qt::OtherFocusReason);
}

void FocusView::toggle() {
    if (m_session.requireLogin())
        m_focus.toggleTimer();
}

void FocusView::reset() {
    // The widget's tab asks for a signed-in user before it stops a session; the main view does not.
    if (m_form == Form::Compact && !m_session.requireLogin())
        return;
    m_focus.resetTimer();
}

void FocusView::arrangeFor(int width) {
    // The compact form is always one column.
    const bool narrow = m_form == Form::Compact || width < NarrowWidth;
    if (narrow == m_narrow)
        return;
    m_narrow = narrow;
    m_halves->setDirection(narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    m_halves->setSpacing(m_form == Form::Compact ? 16 : narrow ? 24 : 40);
}

void FocusView::updatePulse() {
    const bool pulsing = m_clock && m_focus.isActive() && isVisible();
    if (pulsing == (m_clock && m_clock->isActive(m_pulse)))
        return;
    if (!m_clock)
        return;
    m_clock->stop(m_pulse);
    m_pulse = pulsing ? m_clock->repeating(PulseFrameMs, this, [this] { m_dot->update(); }) : Clock::NoTimer;
}

bool FocusView::eventFilter(QObject* watched, QEvent* event) {
    // Leaving the custom field commits it, as Enter does.
    // Not when the view itself goes: coming back shows the field closed and its entry dropped.
    if (watched == m_customField && event->type() == QEvent::FocusOut && isVisible())
        commitCustom();
    return ModePage::eventFilter(watched, event);
}

void FocusView::resizeEvent(QResizeEvent* event) {
    arrangeFor(width());
    ModePage::resizeEvent(event);
}

void FocusView::showEvent(QShowEvent* event) {
    // The custom field starts closed, holding the current length, every time the view comes back.
    m_customOpen = false;
    m_customField->setText(QString::number(m_focus.totalMinutes()));
    arrangeFor(width());
    ModePage::showEvent(event);
    refresh(false);
}

void FocusView::hideEvent(QHideEvent* event) {
    ModePage::hideEvent(event);
    updatePulse();
}

} // namespace mireva
