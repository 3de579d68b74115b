#include "CalendarView.h"

#include "CalendarGridView.h"
#include "CalendarModel.h"
#include "DayTasksDialog.h"
#include "SolarTermTable.h"
#include "core/Today.h"
#include "ui/Appearance.h"
#include "ui/ButtonKeys.h"
#include "ui/DelayedToolTip.h"
#include "ui/Theme.h"

#include <QGraphicsBlurEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace mireva {

namespace {

QToolButton* headerButton(const QString& text, const QString& objectName, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QStringLiteral("ghost"));
    b->setProperty("calendarControl", objectName);
    b->setText(text);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setMinimumHeight(34);
    pressOnEnter(b);
    return b;
}

void setActive(QToolButton* b, bool active) {
    b->setChecked(active);
    if (b->property("active").toBool() == active)
        return;
    b->setProperty("active", active);
    b->style()->unpolish(b);
    b->style()->polish(b);
}

} // namespace

CalendarView::CalendarView(TodoStore& todos, Session& session, Today& today, Clock* clock,
                           Appearance& appearance, HolidaySchedule holidays, QWidget* parent)
    : ModePage(parent)
    , m_today(today)
    , m_appearance(appearance)
    , m_holidays(std::move(holidays))
    , m_annotator(SolarTermTable::builtIn(), m_holidays) {
    setObjectName(QStringLiteral("calendarView"));
    setAccessibleName(QStringLiteral("日历"));
    m_model = new CalendarModel(todos, m_annotator, today.date(), this);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    m_content = new QWidget(this);
    page->addWidget(m_content);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(28, 22, 20, 14);
    column->setSpacing(10);

    // Header: the arrows, the title, then 今天 and the 周/月 pair.
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    m_previous = headerButton(QString(), QStringLiteral("previous"), m_content);
    m_next = headerButton(QString(), QStringLiteral("next"), m_content);
    for (QToolButton* arrow : {m_previous, m_next}) {
        arrow->setToolButtonStyle(Qt::ToolButtonIconOnly);
        arrow->setIconSize(QSize(18, 18));
        arrow->setFixedSize(36, 34);
        DelayedToolTip::attach(arrow, clock, 300, DelayedToolTip::Side::Below);
        header->addWidget(arrow);
    }
    connect(m_previous, &QToolButton::clicked, this, &CalendarView::showPrevious);
    connect(m_next, &QToolButton::clicked, this, &CalendarView::showNext);
    header->addSpacing(8);
    m_title = new QLabel(m_content);
    m_title->setObjectName(QStringLiteral("title"));
    header->addWidget(m_title);
    header->addStretch(1);
    m_todayButton = headerButton(QStringLiteral("今天"), QStringLiteral("today"), m_content);
    m_todayButton->setAccessibleName(QStringLiteral("回到今天"));
    connect(m_todayButton, &QToolButton::clicked, this, &CalendarView::showToday);
    header->addWidget(m_todayButton);
    header->addSpacing(8);
    m_week = headerButton(QStringLiteral("周"), QStringLiteral("week"), m_content);
    m_week->setAccessibleName(QStringLiteral("周视图"));
    m_month = headerButton(QStringLiteral("月"), QStringLiteral("month"), m_content);
    m_month->setAccessibleName(QStringLiteral("月视图"));
    // Toggles that the view keeps in step (not an exclusive group: Tab reaches both).
    for (QToolButton* b : {m_week, m_month}) {
        b->setCheckable(true);
        b->setMinimumWidth(44);
        header->addWidget(b);
    }
    connect(m_week, &QToolButton::clicked, this, [this] { setMode(CalendarGrid::Mode::Week); });
    connect(m_month, &QToolButton::clicked, this, [this] { setMode(CalendarGrid::Mode::Month); });
    column->addLayout(header);

    m_grid = new CalendarGridView(m_model, appearance, m_content);
    column->addWidget(m_grid, 1);
    connect(m_grid, &CalendarGridView::dayActivated, this, &CalendarView::openDay);

    m_dialog = new DayTasksDialog(*m_model, todos, session, appearance, this);
    connect(m_dialog, &DayTasksDialog::closed, this, &CalendarView::onDialogClosed);

    connect(m_model, &CalendarModel::navigated, this, &CalendarView::refreshHeader);
    connect(&today, &Today::changed, m_model, &CalendarModel::setToday);
    connect(&appearance, &Appearance::changed, this, &CalendarView::restyle);
    refreshHeader();
    restyle();
}

CalendarView::~CalendarView() = default;

void CalendarView::showPrevious() {
    m_model->previous();
}

void CalendarView::showNext() {
    m_model->next();
}

void CalendarView::showToday() {
    m_model->goTo(m_today.date());
}

void CalendarView::setMode(CalendarGrid::Mode mode) {
    m_model->setMode(mode);
    refreshHeader(); // also when the mode stays: the pair shows it again
}

void CalendarView::openDay(QDate day) {
    if (!day.isValid())
        return;
    auto* blur = new QGraphicsBlurEffect(m_content);
    blur->setBlurRadius(6);
    blur->setBlurHints(QGraphicsBlurEffect::PerformanceHint);
    m_content->setGraphicsEffect(blur);
    m_dialog->open(day);
}

void CalendarView::onDialogClosed() {
    m_content->setGraphicsEffect(nullptr);
    if (!isVisible())
        return;
    // The keyboard goes back to the day it opened.
    m_grid->setCurrentDate(m_dialog->day());
    m_grid->setFocus(Qt::OtherFocusReason);
}

void CalendarView::startOver() {
    m_dialog->dismiss();
    m_model->setMode(CalendarGrid::Mode::Month);
    m_model->goTo(m_today.date());
    refreshHeader();
}

void CalendarView::refreshHeader() {
    const bool month = m_model->mode() == CalendarGrid::Mode::Month;
    m_title->setText(m_model->title());
    m_previous->setToolTip(month ? QStringLiteral("上个月") : QStringLiteral("上一周"));
    m_next->setToolTip(month ? QStringLiteral("下个月") : QStringLiteral("下一周"));
    m_previous->setAccessibleName(m_previous->toolTip());
    m_next->setAccessibleName(m_next->toolTip());
    setActive(m_month, month);
    setActive(m_week, !month);
    m_grid->setAccessibleName(QStringLiteral("%1 %2").arg(
        m_model->title(), month ? QStringLiteral("月视图") : QStringLiteral("周视图")));
}

void CalendarView::restyle() {
    const Palette& p = m_appearance.palette();
    const qreal dpr = devicePixelRatioF();
    m_previous->setIcon(theme::icon(QStringLiteral("chevron-left"), p.textMuted, 18, dpr));
    m_next->setIcon(theme::icon(QStringLiteral("chevron-right"), p.textMuted, 18, dpr));
    // The shown view of the 周/月 pair is filled; the keyboard's place is a ring in the accent
    // colour, so the two never look alike.
    m_content->setStyleSheet(
        QStringLiteral("QToolButton#ghost[active=\"true\"] { border-color: %2; }"
                       "QToolButton#ghost:focus { border: 2px solid %1; padding: 5px 9px; }")
            .arg(p.accent.name(), p.border.name()));
    update();
}

void CalendarView::showEvent(QShowEvent* event) {
    ModePage::showEvent(event);
    if (m_startOver) {
        m_startOver = false;
        startOver();
    }
}

void CalendarView::hideEvent(QHideEvent* event) {
    ModePage::hideEvent(event);
    // Hidden itself, not with its window: the user left the mode.
    if (isHidden()) {
        m_startOver = true;
        m_dialog->dismiss();
    }
}

void CalendarView::resizeEvent(QResizeEvent* event) {
    ModePage::resizeEvent(event);
    m_dialog->setGeometry(rect());
}

} // namespace mireva
