#include "WidgetTaskTab.h"

#include "WidgetTaskRow.h"
#include "account/Session.h"
#include "core/Today.h"
#include "tasks/Priority.h"
#include "tasks/TaskListModel.h"
#include "tasks/TodoStore.h"
#include "team/TeamMember.h"
#include "team/TeamStore.h"
#include "ui/Appearance.h"
#include "ui/ButtonKeys.h"
#include "ui/DateFields.h"
#include "ui/Theme.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>
#include <utility>

namespace mireva {

namespace {

// The order the flag button steps through; after high it wraps back to none.
constexpr std::array<QLatin1String, 4> PriorityCycle{QLatin1String("none"), QLatin1String("low"),
                                                     QLatin1String("medium"), QLatin1String("high")};

QString dateText(QDate d) {
    // The same format updateFilterBar parses back, so a date filter comes back as the same date.
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

// A small pennant on a pole in the priority's colour.
QIcon flagIcon(const QColor& color, qreal dpr) {
    // Drawn in 16 logical pixels and scaled by dpr, so the flag stays sharp on high-density
    // screens.
    const int size = 16;
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(3.5, 2), QPointF(3.5, 14.5));
    QPainterPath pennant;
    pennant.moveTo(4, 2.5);
    pennant.lineTo(13, 2.5);
    pennant.lineTo(10.5, 5.5);
    pennant.lineTo(13, 8.5);
    pennant.lineTo(4, 8.5);
    pennant.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(pennant);
    return QIcon(pixmap);
}

QToolButton* flatButton(const QString& text, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setAccessibleName(text);
    b->setCursor(Qt::PointingHandCursor);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    pressOnEnter(b);
    return b;
}

} // namespace

WidgetTaskTab::WidgetTaskTab(TodoStore& todos, TeamStore& team, Session& session, Today& today, Clock* clock,
                             Appearance& appearance, QWidget* parent)
    : QWidget(parent)
    , m_todos(todos)
    , m_team(team)
    , m_session(session)
    , m_today(today)
    , m_clock(clock)
    , m_appearance(appearance)
    , m_model(new TaskListModel(todos, today.date(), this)) {
    setObjectName(QStringLiteral("widgetTaskTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(8);

    // Filters: the store's, shared with the main list.
    auto* filters = new QHBoxLayout;
    filters->setSpacing(4);
    const std::array<std::pair<QLatin1String, QString>, 3> choices{
        {{QLatin1String("all"), QStringLiteral("全部")},
         {QLatin1String("today"), QStringLiteral("今天")},
         {QLatin1String("tomorrow"), QStringLiteral("明天")}}};
    for (const auto& [key, label] : choices) {
        auto* b = flatButton(label, this);
        b->setObjectName(QStringLiteral("widgetFilter"));
        b->setCheckable(true);
        // Copied into a QString so each lambda captures its own filter value.
        const QString filter = key;
        connect(b, &QToolButton::clicked, this, [this, filter] {
            m_todos.setFilter(filter);
            updateFilterBar(); // the click flipped the button; show the store's filter again
        });
        filters->addWidget(b);
        m_filters.insert(filter, b);
    }
    filters->addStretch(1);
    m_dateButton = flatButton(QString(), this);
    m_dateButton->setObjectName(QStringLiteral("widgetFilterDate"));
    m_dateButton->setToolTip(QStringLiteral("选择指定日期筛选"));
    m_dateButton->setAccessibleName(QStringLiteral("选择指定日期筛选"));
    m_dateButton->setPopupMode(QToolButton::InstantPopup);
    m_dateButton->setCheckable(true);
    // Picking a date sets the filter to its yyyy-MM-dd text. updateFilterBar treats any filter
    // other than the three keys as a date.
    m_calendar = attachCalendarMenu(m_dateButton, [this](QDate date) { m_todos.setFilter(dateText(date)); });
    filters->addWidget(m_dateButton);
    column->addLayout(filters);

    // The entry.
    auto* entry = new QFrame(this);
    entry->setObjectName(QStringLiteral("widgetTaskEntry"));
    auto* entryRow = new QHBoxLayout(entry);
    entryRow->setContentsMargins(4, 2, 4, 2);
    entryRow->setSpacing(4);
    m_priorityButton = new QToolButton(entry);
    m_priorityButton->setObjectName(QStringLiteral("widgetEntryPriority"));
    m_priorityButton->setToolTip(QStringLiteral("切换优先级"));
    m_priorityButton->setCursor(Qt::PointingHandCursor);
    m_priorityButton->setAutoRaise(true);
    pressOnEnter(m_priorityButton);
    connect(m_priorityButton, &QToolButton::clicked, this, &WidgetTaskTab::cyclePriority);
    m_entry = new QLineEdit(entry);
    m_entry->setObjectName(QStringLiteral("widgetEntryField"));
    m_entry->setAccessibleName(QStringLiteral("新待办"));
    m_entry->setFrame(false);
    connect(m_entry, &QLineEdit::textChanged, this, &WidgetTaskTab::updateEntry);
    // Return in the field and a click on the plus button both go through submit and its checks.
    connect(m_entry, &QLineEdit::returnPressed, this, &WidgetTaskTab::submit);
    m_submit = new QToolButton(entry);
    m_submit->setObjectName(QStringLiteral("widgetEntrySubmit"));
    m_submit->setToolTip(QStringLiteral("添加待办"));
    m_submit->setAccessibleName(QStringLiteral("添加待办"));
    m_submit->setCursor(Qt::PointingHandCursor);
    m_submit->setAutoRaise(true);
    pressOnEnter(m_submit);
    connect(m_submit, &QToolButton::clicked, this, &WidgetTaskTab::submit);
    entryRow->addWidget(m_priorityButton);
    entryRow->addWidget(m_entry, 1);
    entryRow->addWidget(m_submit);
    column->addWidget(entry);

    // The list: open rows or the empty text, then the completed section.
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("widgetTaskScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    // No parent here: setWidget below hands the content to the scroll area.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("widgetTaskList"));
    m_list = new QVBoxLayout(content);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(6);
    m_empty = new QLabel(content);
    m_empty->setObjectName(QStringLiteral("widgetTaskEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_empty->setMinimumHeight(64);
    m_completedToggle = flatButton(QString(), content);
    m_completedToggle->setObjectName(QStringLiteral("widgetCompletedToggle"));
    m_completedToggle->setCheckable(true);
    connect(m_completedToggle, &QToolButton::clicked, this,
            [this] { m_model->setCompletedOpen(!m_model->isCompletedOpen()); });
    // These fixed widgets are the anchors layOutRows counts on: open rows go before m_empty,
    // completed rows go after m_completedToggle, and the stretch stays last.
    m_list->addWidget(m_empty);
    m_list->addWidget(m_completedToggle, 0, Qt::AlignLeft);
    m_list->addStretch(1);
    m_scroll->setWidget(content);
    column->addWidget(m_scroll, 1);

    // The entry row's own order; layOutRows chains the task rows on after m_submit.
    setTabOrder(m_priorityButton, m_entry);
    setTabOrder(m_entry, m_submit);

    connect(m_model, &TaskListModel::rebuilt, this, &WidgetTaskTab::syncRows);
    connect(&todos, &TodoStore::changed, this, &WidgetTaskTab::updateFilterBar);
    connect(&today, &Today::changed, this, [this](QDate date) {
        // A new day moves the model's today, which changes which dates today and tomorrow stand
        // for and the entry's placeholder.
        m_model->setToday(date);
        updateEntry();
    });
    connect(&team, &TeamStore::changed, this, &WidgetTaskTab::followTeam);
    connect(&appearance, &Appearance::changed, this, &WidgetTaskTab::restyle);
    // Member names are set before the first layout; restyle then ends in syncRows, which builds
    // the first rows.
    followTeam();
    restyle();
}

std::optional<QString> WidgetTaskTab::filterDay() const {
    // The day the current filter stands for, judged against the model's today; it dates new tasks
    // and picks the placeholder text.
    return TaskListModel::filterDay(m_todos.filter(), m_model->today());
}

void WidgetTaskTab::followTeam() {
    QHash<QString, QString> names;
    for (const TeamMember& member : m_team.members())
        names.insert(memberIdText(member.id), member.name);
    m_model->setMemberNames(std::move(names));
}

void WidgetTaskTab::cyclePriority() {
    const auto at = std::find(PriorityCycle.begin(), PriorityCycle.end(), m_entryPriority);
    const auto next =
        (at == PriorityCycle.end() || at + 1 == PriorityCycle.end()) ? PriorityCycle.begin() : at + 1;
    m_entryPriority = *next;
    updateEntry();
}

void WidgetTaskTab::submit() {
    const QString text = m_entry->text().trimmed();
    // Blank text returns before the login check, so no sign-in is asked for. A failed check leaves
    // the text and the priority in the entry.
    if (text.isEmpty() || !m_session.requireLogin())
        return;
    const QString priority = m_entryPriority;
    m_entry->clear();
    m_entryPriority = QStringLiteral("none");
    // The priority goes on the task just added, found by its id.
    const QString id = m_todos.addTodo(text, filterDay());
    // Only a priority other than none needs the second store call.
    if (priority != QLatin1String("none"))
        m_todos.setTodoPriority(id, priority);
    // clear() already ran updateEntry through textChanged, but before m_entryPriority was reset;
    // this call redraws the flag as none.
    updateEntry();
}

void WidgetTaskTab::toggleTask(const QString& id) {
    if (m_session.requireLogin())
        m_todos.toggleTodo(id);
}

void WidgetTaskTab::deleteTask(const QString& id) {
    if (m_session.requireLogin())
        m_todos.deleteTodo(id);
}

void WidgetTaskTab::saveEdit(const QString& id, const QString& text) {
    const std::optional<Todo> todo = m_todos.todo(id);
    // An unknown id, empty text or unchanged text returns before the login check, so ending an
    // edit without a change never asks for sign-in.
    if (!todo || text.isEmpty() || text == todo->text())
        return;
    if (m_session.requireLogin())
        m_todos.updateTodoText(id, text);
}

void WidgetTaskTab::step(WidgetTaskRow* from, int delta) {
    // Open rows come first, as they are laid out; the completed toggle is not a step.
    const QList<WidgetTaskRow*> rows = m_openRows + m_completedRows;
    const qsizetype at = rows.indexOf(from);
    if (at < 0)
        return;
    const qsizetype to = at + delta;
    if (to >= 0 && to < rows.size()) {
        rows.at(to)->setFocus(Qt::OtherFocusReason);
        m_scroll->ensureWidgetVisible(rows.at(to));
    } else if (to < 0) {
        m_entry->setFocus(Qt::OtherFocusReason);
    }
}

void WidgetTaskTab::syncRows() {
    // A rebuilt signal that arrives while rows are being laid out only sets m_syncAgain. The loop
    // then runs layOutRows again, so no layout is left built on a model that changed under it.
    if (m_syncing) {
        m_syncAgain = true;
        return;
    }
    m_syncing = true;
    do {
        m_syncAgain = false;
        layOutRows();
    } while (m_syncAgain);
    m_syncing = false;
}

void WidgetTaskTab::layOutRows() {
    const bool all = m_todos.filter() == QLatin1String("all");
    QList<WidgetTaskRow*> open;
    QList<WidgetTaskRow*> completed;
    QHash<QString, WidgetTaskRow*> kept;
    QString emptyTitle;
    bool hasToggle = false;
    for (int r = 0; r < m_model->rowCount(); ++r) {
        const TaskListModel::Kind kind = m_model->kindAt(r);
        const QModelIndex index = m_model->index(r, 0);
        if (kind == TaskListModel::Kind::Empty) {
            // The model's title for the empty state; an empty title hides m_empty below.
            emptyTitle = index.data(TaskListModel::EmptyTitleRole).toString();
            continue;
        }
        if (kind == TaskListModel::Kind::CompletedToggle) {
            hasToggle = true;
            continue;
        }
        const std::optional<Todo> todo = m_model->todoAt(r);
        if (!todo)
            continue;
        // take removes each reused row from m_rows, so what is left there afterwards belongs to
        // tasks no longer shown.
        WidgetTaskRow* row = m_rows.take(todo->id());
        if (!row) {
            // New rows are parented to the list widget inside the scroll area.
            row = new WidgetTaskRow(m_todos, m_clock, m_appearance, m_scroll->widget());
            connect(row, &WidgetTaskRow::toggleRequested, this, &WidgetTaskTab::toggleTask);
            connect(row, &WidgetTaskRow::deleteRequested, this, &WidgetTaskTab::deleteTask);
            connect(row, &WidgetTaskRow::editFinished, this, &WidgetTaskTab::saveEdit);
            // The row pointer is captured so step knows which row asked.
            connect(row, &WidgetTaskRow::stepRequested, this, [this, row](int delta) { step(row, delta); });
        }
        WidgetTaskRow::Details details;
        if (all && kind == TaskListModel::Kind::Open)
            details.day = index.data(TaskListModel::DayRole).toString();
        const QJsonValue assignee = todo->assigneeId();
        // An assignee id that is missing or JSON null gives no assignee chip.
        if (!assignee.isUndefined() && !assignee.isNull())
            details.assignee = m_model->memberName(assignee, QStringLiteral("员工"));
        row->setTask(*todo, details);
        kept.insert(todo->id(), row);
        (kind == TaskListModel::Kind::Open ? open : completed) << row;
    }
    // Rows of tasks no longer shown go; a row being edited ends its edit as it goes.
    const QHash<QString, WidgetTaskRow*> goneRows = std::exchange(m_rows, kept);
    for (WidgetTaskRow* gone : goneRows) {
        m_list->removeWidget(gone);
        // Hidden at once, because deleteLater frees the row only when control returns to the event
        // loop.
        gone->hide();
        gone->deleteLater();
    }
    m_openRows = open;
    m_completedRows = completed;

    // Lay the rows out in order: open rows, the empty text, the toggle, completed rows. Moving a
    // widget within the layout keeps it (and its focus and edit) as it is.
    for (WidgetTaskRow* row : std::as_const(m_openRows) + m_completedRows)
        m_list->removeWidget(row);
    int at = 0;
    for (WidgetTaskRow* row : std::as_const(m_openRows)) {
        m_list->insertWidget(at++, row);
        row->show();
    }
    m_empty->setVisible(!emptyTitle.isEmpty());
    m_empty->setText(emptyTitle);
    // Example: with three open rows, m_empty sits at 3, the toggle at 4, and the first completed
    // row goes in at 5.
    at += 2; // past the empty text and the toggle
    for (WidgetTaskRow* row : std::as_const(m_completedRows)) {
        m_list->insertWidget(at++, row);
        row->show();
    }

    // Tab goes down the list as shown, not in the order the rows were made.
    QWidget* previous = m_submit;
    for (WidgetTaskRow* row : std::as_const(m_openRows))
        setTabOrder(std::exchange(previous, row), row);
    setTabOrder(std::exchange(previous, m_completedToggle), m_completedToggle);
    for (WidgetTaskRow* row : std::as_const(m_completedRows))
        setTabOrder(std::exchange(previous, row), row);

    m_completedToggle->setVisible(hasToggle);
    // The count comes from the model, so it is shown while the section is closed too.
    const QString toggleText = QStringLiteral("已完成 (%1)").arg(m_model->completedCount());
    m_completedToggle->setText(toggleText);
    m_completedToggle->setAccessibleName(toggleText);
    m_completedToggle->setChecked(m_model->isCompletedOpen());
    m_completedToggle->setIcon(theme::icon(m_model->isCompletedOpen() ? QStringLiteral("chevron-down")
                                                                      : QStringLiteral("chevron-right"),
                                           m_appearance.palette().textMuted, 14, devicePixelRatioF()));
    updateFilterBar();
    updateEntry();
}

void WidgetTaskTab::updateFilterBar() {
    const QString filter = m_todos.filter();
    for (auto it = m_filters.cbegin(); it != m_filters.cend(); ++it)
        it.value()->setChecked(it.key() == filter);
    // Any filter other than all, today or tomorrow counts as a date: the date button is checked,
    // shows the filter's text, and its calendar selects that date.
    const bool isDate = !m_filters.contains(filter);
    m_dateButton->setChecked(isDate);
    m_dateButton->setText(isDate ? filter : QString());
    if (isDate)
        m_calendar->setSelectedDate(QDate::fromString(filter, QStringLiteral("yyyy-MM-dd")));
}

void WidgetTaskTab::updateEntry() {
    const std::optional<QString> day = filterDay();
    m_entry->setPlaceholderText(day ? QStringLiteral("添加 ") + *day + QStringLiteral(" 的待办...")
                                    : QStringLiteral("输入待办, 回车保存..."));
    // Enabled only for non-blank text, matching the check in submit.
    m_submit->setEnabled(!m_entry->text().trimmed().isEmpty());
    const Palette& p = m_appearance.palette();
    const QColor flag =
        m_entryPriority == QLatin1String("none") ? p.textFaint : priorityBarColor(m_entryPriority);
    m_priorityButton->setIcon(flagIcon(flag, devicePixelRatioF()));
    m_priorityButton->setAccessibleName(QStringLiteral("切换优先级，当前：") +
                                        priorityLevel(m_entryPriority).label);
}

void WidgetTaskTab::restyle() {
    const Palette& p = m_appearance.palette();
    setStyleSheet(
        QStringLiteral(
            "#widgetTaskTab, #widgetTaskScroll, #widgetTaskList { background: %1; }"
            "#widgetFilter, #widgetFilterDate, #widgetCompletedToggle { color: %2; background: transparent;"
            " border: none; border-radius: 6px; padding: 3px 8px; font-size: 12px; }"
            "#widgetFilter:hover, #widgetFilterDate:hover { background: %3; }"
            "#widgetFilter:checked, #widgetFilterDate:checked { background: %4; color: %5; font-weight: 600; "
            "}"
            "#widgetFilterDate::menu-indicator { image: none; }"
            "#widgetTaskEntry { background: %6; border: 1px solid %7; border-radius: 8px; }"
            "#widgetEntryField { background: transparent; color: %8; font-size: 13px; }"
            "#widgetTaskEmpty { color: %9; font-size: 12px; }")
            // The tab lies on the widget's rounded card, which shows through it.
            .arg(QStringLiteral("transparent"), p.textMuted.name(), p.cardHover.name(), p.accentSoft.name(),
                 p.accent.name(), p.window.name(), p.border.name(), p.text.name(), p.textFaint.name()));
    m_dateButton->setIcon(theme::icon(QStringLiteral("calendar"), p.textMuted, 14, devicePixelRatioF()));
    m_submit->setIcon(theme::icon(QStringLiteral("plus"), p.accent, 16, devicePixelRatioF()));
    updateEntry();
    // syncRows runs layOutRows again, which redraws the toggle's chevron in the new colour; in the
    // constructor this is also what builds the first rows.
    syncRows();
}

} // namespace mireva
