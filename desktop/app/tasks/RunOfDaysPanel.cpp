/*
 * Decides whether, and with what label, one task per day can be made over a chosen span of days,
 * and hosts the two date fields and the confirm button. Every change to the task text or to either
 * date goes through updatePlan. It reruns planRunOfDays and copies the plan's label and enabled
 * flag onto the button. The click handler checks the stored plan again before emitting the two
 * days as text. setToday moves only the dates still at their first values.
 */
#include "RunOfDaysPanel.h"

#include "TodoStore.h"
#include "ui/DateFields.h"
#include "ui/ModalLayer.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace mireva {

namespace {

QString dayText(QDate d) {
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace

// The checks run in a fixed order, and the first failure supplies the label: empty text, then an
// invalid or reversed span, then a span over the store's cap.
RunOfDaysPlan planRunOfDays(const QString& text, QDate start, QDate end) {
    if (text.trimmed().isEmpty())
        return {QStringLiteral("请先输入任务内容"), false};
    if (!start.isValid() || !end.isValid() || start.daysTo(end) < 0)
        return {QStringLiteral("结束不能早于开始"), false};
    const qint64 days = start.daysTo(end);
    // The span counts the days between the two ends, so the number of days allowed is the cap plus
    // one.
    if (days > TodoStore::MaxBatchSpanDays)
        return {QStringLiteral("最多只能生成一个月的任务"), false};
    // Both ends are included: a start and end on the same day give daysTo 0 and a label counting 1
    // day.
    return {QStringLiteral("确认生成 (%1 天)").arg(days + 1), true};
}

RunOfDaysPanel::RunOfDaysPanel(QDate today, QWidget* parent)
    : QFrame(parent)
    , m_today(today) {
    setObjectName(QStringLiteral("panel"));
    setAccessibleName(QStringLiteral("批量创建连续待办"));
    ModalLayer::markClosesOnEscape(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 14);
    column->setSpacing(10);
    auto* title = new QLabel(QStringLiteral("批量创建连续待办"), this);
    title->setObjectName(QStringLiteral("heading"));
    column->addWidget(title);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    const auto dayEdit = [&](const QString& label, QDate value) {
        auto* l = new QLabel(label, this);
        l->setObjectName(QStringLiteral("muted"));
        row->addWidget(l);
        auto* e = new QDateEdit(value, this);
        e->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        e->setCalendarPopup(true);
        e->setAccessibleName(label);
        prepareDateEdit(e);
        connect(e, &QDateEdit::dateChanged, this, &RunOfDaysPanel::updatePlan);
        row->addWidget(e);
        return e;
    };
    m_start = dayEdit(QStringLiteral("开始日期"), today);
    // Each field's dateChanged reruns the plan, so the plan follows every edit.
    m_end = dayEdit(QStringLiteral("结束日期"), today.addDays(1));
    row->addStretch(1);
    m_confirm = new QPushButton(this);
    m_confirm->setObjectName(QStringLiteral("primary"));
    m_confirm->setCursor(Qt::PointingHandCursor);
    connect(m_confirm, &QPushButton::clicked, this, [this] {
        // The button is already disabled without a valid plan. This guard also covers a click that
        // reaches the handler in any other way.
        if (m_plan.enabled)
            emit confirmed(dayText(m_start->date()), dayText(m_end->date()));
    });
    row->addWidget(m_confirm);
    column->addLayout(row);
    // Gives the button its label and state before any edit; with the text still empty, it starts
    // disabled.
    updatePlan();
}

void RunOfDaysPanel::keyPressEvent(QKeyEvent* event) {
    // Escape with no modifier, or with only the keypad modifier, counts as a close request. Other
    // keys and combinations go to QFrame.
    if (event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        emit closeRequested();
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}

void RunOfDaysPanel::setText(const QString& text) {
    m_text = text;
    updatePlan();
}

void RunOfDaysPanel::setToday(QDate today) {
    // Keeps the previous today, so each field can be compared with the value it started from.
    const QDate before = std::exchange(m_today, today);
    if (m_start->date() == before)
        m_start->setDate(today);
    // The end field's first value was the old tomorrow, so that is what it is compared against.
    if (m_end->date() == before.addDays(1))
        m_end->setDate(today.addDays(1));
}

void RunOfDaysPanel::updatePlan() {
    m_plan = planRunOfDays(m_text, m_start->date(), m_end->date());
    m_confirm->setText(m_plan.label);
    m_confirm->setEnabled(m_plan.enabled);
}

} // namespace mireva
