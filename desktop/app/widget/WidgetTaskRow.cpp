/*
 * Builds and drives one row of the widget's task list. setTask copies the task's fields into the
 * row's own members and refreshes the check box, text, chips, timer and accessible text. The
 * user's actions leave only as signals carrying the task id, and the row changes no store itself.
 * In-place editing runs through an event filter on the label and the edit field, with m_editing
 * making sure an edit ends once. The delete button follows hover and focus. paintEvent draws the
 * priority stripe and focus ring, and restyle rebuilds the style sheet only when its look key
 * changes.
 */
#include "WidgetTaskRow.h"

#include "tasks/Priority.h"
#include "tasks/TaskCountdown.h"
#include "tasks/TaskTimerControl.h"
#include "ui/Appearance.h"
#include "ui/Theme.h"

#include <QCheckBox>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace mireva {

namespace {
// Also added to the row's left margin, so the check box clears the stripe paintEvent draws.
constexpr int StripeWidth = 3;
constexpr int ChipHeight = 18;

// Every chip starts hidden; setTask shows only the ones that have something to show.
QLabel* chip(const QString& objectName, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setFixedHeight(ChipHeight);
    label->hide();
    return label;
}
} // namespace

WidgetTaskRow::WidgetTaskRow(TodoStore& store, Clock* clock, Appearance& appearance, QWidget* parent)
    : QFrame(parent)
    , m_appearance(appearance) {
    setObjectName(QStringLiteral("widgetTaskRow"));
    // StrongFocus makes the whole row one keyboard stop. The check box and delete button take no
    // focus, so keyPressEvent handles their keys.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);

    m_check = new QCheckBox(this);
    m_check->setObjectName(QStringLiteral("widgetTaskCheck"));
    m_check->setFocusPolicy(Qt::NoFocus);
    m_check->setCursor(Qt::PointingHandCursor);
    connect(m_check, &QCheckBox::clicked, this, [this] {
        // The box shows the store's state; the tab changes it if the guard lets it.
        m_check->setChecked(m_completed);
        emit toggleRequested(m_id);
    });

    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("widgetTaskText"));
    m_text->setWordWrap(true);
    // Plain text, so markup in a task's text is shown as typed rather than rendered.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setCursor(Qt::IBeamCursor);
    // The filter turns a left-button release on the label into startEdit, and handles Return,
    // Escape and focus loss in the edit field.
    m_text->installEventFilter(this);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("widgetTaskEdit"));
    m_edit->setAccessibleName(QStringLiteral("编辑待办"));
    m_edit->hide();
    m_edit->installEventFilter(this);

    m_details = new QWidget(this);
    m_details->setObjectName(QStringLiteral("widgetTaskDetails"));
    m_details->setMinimumHeight(ChipHeight);
    auto* chips = new QHBoxLayout(m_details);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(4);
    m_priority = chip(QStringLiteral("widgetTaskPriority"), m_details);
    m_day = chip(QStringLiteral("widgetTaskDay"), m_details);
    m_assignee = chip(QStringLiteral("widgetTaskAssignee"), m_details);
    m_timer =
        new TaskTimerControl(store, clock, appearance, TaskTimerControl::Form::Compact, QString(), m_details);
    m_timer->hide();
    chips->addWidget(m_priority);
    chips->addWidget(m_day);
    chips->addWidget(m_assignee);
    chips->addWidget(m_timer);
    chips->addStretch(1);

    m_delete = new QToolButton(this);
    m_delete->setObjectName(QStringLiteral("widgetTaskDelete"));
    m_delete->setToolTip(QStringLiteral("删除任务"));
    m_delete->setAccessibleName(QStringLiteral("删除任务"));
    m_delete->setFocusPolicy(Qt::NoFocus);
    m_delete->setCursor(Qt::PointingHandCursor);
    m_delete->setAutoRaise(true);
    m_delete->setIconSize(QSize(14, 14));
    // Hidden until hovered, without the row's text reflowing.
    QSizePolicy keep = m_delete->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_delete->setSizePolicy(keep);
    m_delete->hide();
    // A click can only reach a visible button, and updateDeleteVisibility never shows it on a
    // completed row, matching the check in keyPressEvent.
    connect(m_delete, &QToolButton::clicked, this, [this] { emit deleteRequested(m_id); });

    auto* body = new QVBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(3);
    body->addWidget(m_text);
    body->addWidget(m_edit);
    body->addWidget(m_details);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(StripeWidth + 8, 6, 4, 6);
    row->setSpacing(8);
    row->addWidget(m_check, 0, Qt::AlignTop);
    row->addLayout(body, 1);
    row->addWidget(m_delete, 0, Qt::AlignTop);

    // Each theme change calls restyle, which still returns early when its look key is unchanged.
    connect(&appearance, &Appearance::changed, this, &WidgetTaskRow::restyle);
}

// Keeps the id, text, priority and completion in members, so later clicks, edits and painting work
// from these copies. A second call for another task reuses the same child widgets.
void WidgetTaskRow::setTask(const Todo& todo, const Details& details) {
    m_id = todo.id();
    m_taskText = todo.text();
    m_priorityKey = todo.priority();
    m_completed = todo.completed();
    const PriorityLevel& level = priorityLevel(m_priorityKey);

    m_check->setChecked(m_completed);
    m_check->setAccessibleName((m_completed ? QStringLiteral("恢复：") : QStringLiteral("完成：")) +
                               m_taskText);
    m_text->setText(m_taskText);
    QFont font = m_text->font();
    // Bold only for an open task whose priority key is "high"; a completed task is struck out
    // instead.
    font.setBold(!m_completed && m_priorityKey == QLatin1String("high"));
    font.setStrikeOut(m_completed);
    m_text->setFont(font);

    // Tags count for the line but are not drawn here.
    m_hasDetails = !m_completed && (level.badge || todo.dueDate() || !details.assignee.isEmpty() ||
                                    !todo.tags().isEmpty() || TaskCountdown::of(todo));
    // A completed task never shows the line. A task with tags and nothing else shows the line with
    // no visible chip, which is what hasDetailLine reports.
    m_details->setVisible(m_hasDetails);
    QStringList spoken;
    // Each chip is also gated by m_hasDetails, so a completed task hides every chip while the
    // spoken description still names its priority, day and assignee.
    m_priority->setVisible(m_hasDetails && level.badge);
    if (level.badge) {
        m_priority->setText(level.label);
        spoken << QStringLiteral("优先级 ") + level.label;
    }
    m_day->setVisible(m_hasDetails && !details.day.isEmpty());
    m_day->setText(details.day);
    if (!details.day.isEmpty())
        spoken << details.day;
    m_assignee->setVisible(m_hasDetails && !details.assignee.isEmpty());
    m_assignee->setText(details.assignee);
    if (!details.assignee.isEmpty())
        spoken << QStringLiteral("负责人 ") + details.assignee;
    const bool countdown = !m_completed && TaskCountdown::of(todo).has_value();
    // A completed task, or one without a countdown, gets an empty id and a hidden timer.
    m_timer->setTaskId(countdown ? m_id : QString());
    m_timer->setVisible(countdown);

    setAccessibleName(m_taskText);
    // The description is the completion state, then the spoken parts (priority, day, assignee)
    // joined by full-width commas; with no parts it is the state alone.
    setAccessibleDescription(
        (m_completed ? QStringLiteral("已完成") : QStringLiteral("未完成")) +
        (spoken.isEmpty() ? QString() : QStringLiteral("，") + spoken.join(QStringLiteral("，"))));
    // Completion may have changed, so the delete button and the style are brought up to date last.
    updateDeleteVisibility();
    restyle();
}

bool WidgetTaskRow::hasDetailLine() const {
    return m_hasDetails;
}

void WidgetTaskRow::startEdit() {
    // Completed tasks cannot be edited. A second call during an edit leaves the text typed so far
    // alone.
    if (m_completed || m_editing)
        return;
    m_editing = true;
    m_edit->setText(m_taskText);
    m_text->hide();
    m_edit->show();
    m_edit->setFocus(Qt::OtherFocusReason);
    // Selecting all lets the first keystroke replace the old text.
    m_edit->selectAll();
}

void WidgetTaskRow::finishEdit(bool keep) {
    if (!m_editing)
        return;
    // Cleared first: the sign-in dialog the tab may open takes the focus, and that is no second end.
    m_editing = false;
    const QString text = m_edit->text().trimmed();
    // Focus is read before hiding, because hiding the focused field moves the focus away; the row
    // takes it back so the arrows and Space still act on this row.
    const bool hadFocus = m_edit->hasFocus();
    m_edit->hide();
    m_text->show();
    if (hadFocus)
        setFocus(Qt::OtherFocusReason);
    // Escape passes keep false and nothing is sent. Return and focus loss send the text even when
    // it is empty or unchanged, and WidgetTaskTab::saveEdit drops those.
    if (keep)
        emit editFinished(m_id, text);
}

bool WidgetTaskRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_text && event->type() == QEvent::MouseButtonRelease) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            startEdit();
    } else if (watched == m_edit) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                finishEdit(true);
                // Consuming the key keeps it from the field, so Return does not also reach
                // QLineEdit's own handling.
                return true;
            }
            if (key == Qt::Key_Escape) {
                finishEdit(false);
                return true;
            }
        } else if (event->type() == QEvent::FocusOut && m_editing) {
            finishEdit(true);
        }
    }
    // Label releases are not consumed, so the label still sees them after startEdit.
    return QFrame::eventFilter(watched, event);
}

void WidgetTaskRow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space:
        // Space asks for a toggle on completed rows too, which is how a completed task is restored
        // from the keyboard.
        emit toggleRequested(m_id);
        return;
    case Qt::Key_Delete:
        if (!m_completed)
            emit deleteRequested(m_id);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F2:
        startEdit();
        return;
    case Qt::Key_Up:
        // The row only asks; WidgetTaskTab::step chooses the target row or the entry field.
        emit stepRequested(-1);
        return;
    case Qt::Key_Down:
        emit stepRequested(1);
        return;
    default:
        // Keys not handled here, Tab among them, go on to QFrame.
        QFrame::keyPressEvent(event);
    }
}

void WidgetTaskRow::enterEvent(QEnterEvent* event) {
    QFrame::enterEvent(event);
    updateDeleteVisibility();
}

void WidgetTaskRow::leaveEvent(QEvent* event) {
    QFrame::leaveEvent(event);
    updateDeleteVisibility();
}

void WidgetTaskRow::focusInEvent(QFocusEvent* event) {
    QFrame::focusInEvent(event);
    updateDeleteVisibility();
    // Repaints so the focus ring drawn in paintEvent appears or goes.
    update();
}

void WidgetTaskRow::focusOutEvent(QFocusEvent* event) {
    QFrame::focusOutEvent(event);
    updateDeleteVisibility();
    update();
}

void WidgetTaskRow::updateDeleteVisibility() {
    // Completed rows have no delete.
    m_delete->setVisible(!m_completed && (underMouse() || hasFocus()));
}

void WidgetTaskRow::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    // An invalid colour means no stripe: completed rows get none, and so does any priority whose
    // bar colour is invalid.
    const QColor stripe = m_completed ? QColor() : priorityBarColor(m_priorityKey);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (stripe.isValid()) {
        p.setPen(Qt::NoPen);
        p.setBrush(stripe);
        // Inset 4 pixels at top and bottom, at x 1 inside the left margin that StripeWidth + 8
        // reserves.
        p.drawRoundedRect(QRectF(1, 4, StripeWidth, height() - 8), 1.5, 1.5);
    }
    if (hasFocus()) {
        p.setPen(QPen(theme::focusRingColor(m_appearance.palette()), 2));
        p.setBrush(Qt::NoBrush);
        // Inset by 1 so the 2-pixel pen is drawn inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    }
}

void WidgetTaskRow::restyle() {
    const Palette& p = m_appearance.palette();
    // A style sheet polishes the row and its children again: only when the look changes.
    const QString look = QStringLiteral("%1 %2 %3").arg(m_priorityKey).arg(m_completed).arg(p.dark);
    if (look == m_look)
        return;
    m_look = look;
    const QColor priorityColor = priorityTextColor(m_priorityKey, p.dark);
    QColor priorityBack = priorityColor;
    // A 14% tint of the priority colour for the chip background; it is written as HexArgb below so
    // the alpha is kept.
    priorityBack.setAlphaF(0.14);
    const QString chipLook = QStringLiteral("border-radius: 4px; padding: 0 5px; font-size: 11px;");
    // %4 and %8 are each used in two rules. The first arg call fills %1 to %9, and %10, the tinted
    // background, comes from the second call.
    setStyleSheet(QStringLiteral(
                      "#widgetTaskRow { background: %1; border: 1px solid %2; border-radius: 8px; }"
                      "#widgetTaskRow:hover { background: %3; }"
                      "#widgetTaskText { color: %4; font-size: 13px; }"
                      "#widgetTaskEdit { color: %4; background: %1; border: 1px solid %5; border-radius: 4px;"
                      " padding: 1px 4px; font-size: 13px; }"
                      "#widgetTaskDay, #widgetTaskAssignee { color: %6; background: %7; %8 }"
                      "#widgetTaskPriority { color: %9; background: %10; %8 }")
                      .arg(p.card.name(), p.border.name(), p.cardHover.name(),
                           (m_completed ? p.textFaint : p.text).name(), p.accent.name(), p.textMuted.name(),
                           p.cardHover.name(), chipLook, priorityColor.name())
                      .arg(priorityBack.name(QColor::HexArgb)));
    m_delete->setIcon(theme::icon(QStringLiteral("trash"), p.textMuted, 14, devicePixelRatioF()));
    // The box in the theme's colours (the style draws it from the palette).
    QPalette box = m_check->palette();
    box.setColor(QPalette::Base, p.card);
    // The outline is drawn a shade darker than the window colour: on a dark card it needs a light one.
    box.setColor(QPalette::Window, p.dark ? p.textMuted : p.card);
    box.setColor(QPalette::Button, p.card);
    box.setColor(QPalette::Text, p.text);
    box.setColor(QPalette::WindowText, p.text);
    m_check->setPalette(box);
}

} // namespace mireva
