/*
 * Builds and drives the task list screen: a header with the open-task counter and a sound test,
 * filter tabs plus a calendar date field, an add row with an assignee menu and a run-of-days panel
 * made on first use, and a list view over TaskListModel drawn by TaskRowDelegate. Store changes
 * reach the screen through the model's rebuilt signal, which runs refresh() for counter, tab
 * states and placeholder, then followCountdowns() for the countdown redraw timer. Mouse input on
 * the list is taken in eventFilter() and, like the accessibility actions, ends in activateRow().
 * Hover, the armed delete and the marked new task live in m_state, which the delegate is given,
 * and every timer goes through the injected Clock.
 */
#include "TaskListView.h"

#include "TaskCountdown.h"

#include "RunOfDaysPanel.h"
#include "TaskListModel.h"
#include "TodoStore.h"
#include "account/Session.h"
#include "core/Host.h"
#include "core/SettingsStore.h"
#include "core/Today.h"
#include "team/TeamStore.h"
#include "ui/AccessibleListView.h"
#include "ui/Appearance.h"
#include "ui/DateFields.h"
#include "ui/DelayedToolTip.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace mireva {

namespace {

// The filter text of a picked date; refresh() parses the same format back to select the date in
// the calendar, so a pick round-trips.
QString dateText(QDate d) {
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

// Every flat button of the screen: object name "ghost", text beside a 16 px icon, pointing cursor.
// The icons themselves are set by restyle(), so they follow the palette.
QToolButton* ghostButton(const QString& text, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QStringLiteral("ghost"));
    b->setText(text);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setCursor(Qt::PointingHandCursor);
    b->setIconSize(QSize(16, 16));
    return b;
}

// Returns true when object is the container itself or has it among its ancestors; a null object
// gives false.
bool isInside(const QWidget* container, const QObject* object) {
    // Walks parents across window boundaries, so a popup of a child counts as inside.
    for (const QObject* o = object; o; o = o->parent())
        if (o == container)
            return true;
    return false;
}

} // namespace

// Builds the column top to bottom. The model and delegate exist before the list is given them, and
// the closing restyle(), refresh() and followCountdowns() calls set the first state, because those
// normally run only on later signals.
TaskListView::TaskListView(TodoStore& todos, Session& session, const SettingsStore& settings, Today& today,
                           Clock* clock, Host* host, Appearance& appearance, QWidget* parent)
    : QWidget(parent)
    , m_todos(todos)
    , m_session(session)
    , m_settings(settings)
    , m_today(today)
    , m_clock(clock)
    , m_host(host)
    , m_appearance(appearance) {
    setObjectName(QStringLiteral("taskList"));
    // Only the starting day; every later day arrives through onNewDay().
    m_model = new TaskListModel(todos, today.date(), this);
    // The delegate is handed m_state; that is why each change of m_state below is followed by a
    // viewport update.
    m_delegate = new TaskRowDelegate(appearance, m_state, this);
    m_delegate->setClock(clock);
    m_delegate->trackRows(m_model);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 22, 20, 12);
    column->setSpacing(12);

    // Header: title, counter, sound test.
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = new QLabel(QStringLiteral("待办事项"), this);
    title->setObjectName(QStringLiteral("title"));
    titles->addWidget(title);
    m_counter = new QLabel(this);
    m_counter->setObjectName(QStringLiteral("muted"));
    titles->addWidget(m_counter);
    header->addLayout(titles);
    header->addStretch(1);
    m_soundTest = ghostButton(QStringLiteral("测试铃声"), this);
    m_soundTest->setToolTip(QStringLiteral("点击试听当前选中的提示音"));
    DelayedToolTip::attach(m_soundTest, clock, 300, DelayedToolTip::Side::Below);
    connect(m_soundTest, &QToolButton::clicked, this, &TaskListView::testSound);
    header->addWidget(m_soundTest, 0, Qt::AlignTop);
    column->addLayout(header);

    // Filter tabs and the date field.
    auto* filters = new QHBoxLayout;
    filters->setSpacing(6);
    // key is the filter name handed to the store, icon the theme icon name kept on the button so
    // restyle() can recolour it, label the visible text.
    const struct {
        const char* key;
        const char* icon;
        QString label;
    } tabs[] = {{"all", "list", QStringLiteral("全部")},
                {"today", "sun", QStringLiteral("今天")},
                {"tomorrow", "sunrise", QStringLiteral("明天")}};
    for (const auto& t : tabs) {
        const QString key = QLatin1String(t.key);
        auto* b = ghostButton(t.label, this);
        b->setProperty("iconName", QLatin1String(t.icon));
        b->setObjectName(QStringLiteral("ghost"));
        b->setProperty("filter", key);
        // key is captured by value: the loop variable does not outlive the loop.
        connect(b, &QToolButton::clicked, this, [this, key] { m_todos.setFilter(key); });
        filters->addWidget(b);
        // Keyed by filter name, so refresh() can compare each key with the store's filter to find
        // the active tab.
        m_tabs.insert(key, b);
    }
    filters->addStretch(1);
    m_dateField = ghostButton(QString(), this);
    m_dateField->setToolTip(QStringLiteral("选择指定日期筛选"));
    m_dateField->setPopupMode(QToolButton::InstantPopup);
    m_dateField->setMinimumWidth(132);
    DelayedToolTip::attach(m_dateField, clock, 300, DelayedToolTip::Side::Below);
    // A picked date becomes a filter of its own; refresh() treats any filter that is not one of
    // the three tab keys as a date.
    m_calendar = attachCalendarMenu(m_dateField, [this](QDate date) { m_todos.setFilter(dateText(date)); });
    filters->addWidget(m_dateField);
    column->addLayout(filters);

    // The add row: assignee, text, run of days.
    auto* addCard = new QFrame(this);
    addCard->setObjectName(QStringLiteral("card"));
    auto* addRow = new QHBoxLayout(addCard);
    addRow->setContentsMargins(8, 8, 8, 8);
    addRow->setSpacing(8);
    m_assignee = ghostButton(QString(), addCard);
    m_assignee->setAccessibleDescription(QStringLiteral("新待办分配给谁"));
    connect(m_assignee, &QToolButton::clicked, this, &TaskListView::openAssigneeMenu);
    addRow->addWidget(m_assignee);
    m_addField = new QLineEdit(addCard);
    m_addField->setObjectName(QStringLiteral("addField"));
    m_addField->setAccessibleName(QStringLiteral("添加待办"));
    // The right margin of 72 keeps typed text clear of the Enter hint laid over the field's right
    // end.
    m_addField->setTextMargins(0, 0, 72, 0);
    m_addField->setStyleSheet(
        QStringLiteral("QLineEdit { border: none; background: transparent; padding: 6px 4px; "
                       "font-size: 11pt; }"));
    // Keeps the hint's visibility and the run-of-days panel's copy of the text in step with the
    // field; before the panel exists batchPanel() copies the text once when it makes it.
    connect(m_addField, &QLineEdit::textChanged, this, [this](const QString& text) {
        updateAddField();
        if (m_batchPanel)
            m_batchPanel->setText(text);
    });
    connect(m_addField, &QLineEdit::returnPressed, this, &TaskListView::submitAdd);
    addRow->addWidget(m_addField, 1);
    // A child of the field, placed by updateAddField() on every text change and field resize.
    m_enterHint = new QLabel(QStringLiteral("按 Enter ↵"), m_addField);
    m_enterHint->setObjectName(QStringLiteral("faint"));
    m_enterHint->hide();
    m_batchButton = ghostButton(QString(), addCard);
    m_batchButton->setToolTip(QStringLiteral("批量创建多天连续待办"));
    m_batchButton->setAccessibleName(m_batchButton->toolTip());
    m_batchButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    DelayedToolTip::attach(m_batchButton, clock, 300, DelayedToolTip::Side::Below);
    // A panel not yet made counts as closed, so the first click opens (and creates) it.
    connect(m_batchButton, &QToolButton::clicked, this,
            [this] { setBatchPanelOpen(!(m_batchPanel && m_batchPanel->isVisible())); });
    addRow->addWidget(m_batchButton);
    column->addWidget(addCard);

    // The run-of-days panel goes under the add row when it is first wanted (batchPanel()).

    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("notice"));
    m_notice->setWordWrap(true);
    m_notice->hide(); // floats over the top of the list, so the rows do not jump

    m_list = new AccessibleListView(this);
    m_list->setObjectName(QStringLiteral("taskRows"));
    m_list->setAccessibleName(QStringLiteral("待办列表"));
    // The scroll mode is set before the model: setting it with rows present lays them all out.
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setResizeMode(QListView::Adjust);
    // The first layout goes in batches, so the first screen is drawn before every stored row is
    // measured; from the first paint on, the whole list is laid out at once (see eventFilter()).
    m_list->setLayoutMode(QListView::Batched);
    m_list->setMouseTracking(true);
    m_list->setContextMenuPolicy(Qt::NoContextMenu);
    m_list->verticalScrollBar()->setSingleStep(24);
    // The viewport's mouse, hover, tooltip and paint events pass through eventFilter() first,
    // which consumes presses and releases so the view's own click handling never runs.
    m_list->viewport()->installEventFilter(this);
    m_list->viewport()->setAutoFillBackground(false);
    column->addWidget(m_list, 1);
    connect(m_list, &AccessibleListView::actionTriggered, this, &TaskListView::runRowAction);
    m_list->setActionKey(TaskListModel::CountdownAction, Qt::Key_T); // T for the timer chip
    // A delete asked for by a key waits on its row only.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                // Only a move of the current index to a different task disarms; the current index
                // settling on the armed task itself keeps it armed.
                if (!m_state.armedId.isEmpty() &&
                    current.data(TaskListModel::IdRole).toString() != m_state.armedId) {
                    m_state.armedId.clear();
                    m_list->viewport()->update();
                }
            });

    // A change of the whole list resets the model; keep the reader where they were.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this,
            [this] { m_list->setProperty("keptScroll", m_list->verticalScrollBar()->value()); });
    // The hovered persistent index pointed into the old rows, so it is dropped rather than kept.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        m_state.hovered = QPersistentModelIndex();
        // The value saved by the aboutToBeReset handler above; toInt() gives 0 if it was never
        // set.
        const int kept = m_list->property("keptScroll").toInt();
        m_list->doItemsLayout(); // lay out now so the kept position is within range
        m_list->verticalScrollBar()->setValue(kept);
    });
    // Rows that come, go or change are laid out again by the list itself.
    connect(m_model, &TaskListModel::rebuilt, this, &TaskListView::refresh);
    // Connected after refresh, so on each rebuild the texts are updated before the countdown timer
    // is checked.
    connect(m_model, &TaskListModel::rebuilt, this, &TaskListView::followCountdowns);
    connect(&appearance, &Appearance::changed, this, &TaskListView::restyle);
    connect(&today, &Today::changed, this, &TaskListView::onNewDay);
    // App-wide, so a press anywhere can close the run-of-days panel and the add field's resizes
    // reach eventFilter().
    qApp->installEventFilter(this);
    restyle();
    refresh();
    followCountdowns();
}

TaskListView::~TaskListView() {
    // The application keeps calling installed filters; removing it stops calls into a destroyed
    // view.
    qApp->removeEventFilter(this);
}

// Makes the run-of-days panel on first use and returns the same one afterwards; it is created
// hidden.
RunOfDaysPanel* TaskListView::batchPanel() {
    if (m_batchPanel)
        return m_batchPanel;
    // Today's days and the entry's text as they are now: the panel follows both from here on.
    m_batchPanel = new RunOfDaysPanel(m_today.date(), this);
    m_batchPanel->hide();
    m_batchPanel->setText(m_addField->text());
    connect(m_batchPanel, &RunOfDaysPanel::confirmed, this, &TaskListView::submitBatch);
    connect(m_batchPanel, &RunOfDaysPanel::closeRequested, this, [this] {
        setBatchPanelOpen(false);
        m_batchButton->setFocus(Qt::OtherFocusReason); // where the panel was opened
    });
    // The add row's card is the batch button's parent, so the panel lands in the column directly
    // under the add row.
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->insertWidget(column->indexOf(m_batchButton->parentWidget()) + 1, m_batchPanel);
    // Tab reaches its controls right after its button, as if it had been built with the add row.
    QList<QWidget*> chain;
    // Walks the focus chain from the panel, collecting its focusable descendants in chain order
    // and stopping at the first widget outside the panel.
    for (QWidget* w = m_batchPanel->nextInFocusChain(); w != m_batchPanel && m_batchPanel->isAncestorOf(w);
         w = w->nextInFocusChain()) {
        if (w->focusPolicy() != Qt::NoFocus)
            chain.append(w);
    }
    QWidget* previous = m_batchButton;
    // std::exchange chains the pairs: with controls A and B the calls are (button, A) then (A, B).
    for (QWidget* w : std::as_const(chain))
        setTabOrder(std::exchange(previous, w), w);
    return m_batchPanel;
}

// Each of these accessors creates the hidden panel if it does not exist yet.
QDateEdit* TaskListView::batchStart() {
    return batchPanel()->startEdit();
}

QDateEdit* TaskListView::batchEnd() {
    return batchPanel()->endEdit();
}

QPushButton* TaskListView::batchConfirm() {
    return batchPanel()->confirmButton();
}

// The model moves first, so refresh() counts and names the new day's rows.
void TaskListView::onNewDay(QDate date) {
    m_model->setToday(date);
    if (m_batchPanel)
        m_batchPanel->setToday(date);
    refresh();
}

// String ids become JSON values, so this list compares equal to one built from the team's members
// in setTeam().
void TaskListView::setMembers(const QList<QPair<QString, QString>>& members) {
    QList<QPair<QJsonValue, QString>> list;
    for (const auto& [id, name] : members)
        list.append({QJsonValue(id), name});
    setMemberList(std::move(list));
}

void TaskListView::setMemberList(QList<QPair<QJsonValue, QString>> members) {
    m_members = std::move(members);
    QHash<QString, QString> names;
    // Each name is keyed by memberIdText() of its id for the model's lookups.
    for (const auto& [id, name] : std::as_const(m_members))
        names.insert(memberIdText(id), name);
    m_model->setMemberNames(names);
    // The assignee button's text may now resolve to a member's name.
    refresh();
}

// Disconnects every connection from the old team to this view before following the new one; a null
// team leaves the member list as it was.
void TaskListView::setTeam(TeamStore* team) {
    if (m_team)
        disconnect(m_team, nullptr, this, nullptr);
    m_team = team;
    if (!team)
        return;
    // Rebuilds the member list from the team and applies it only when it differs, so an unchanged
    // team does not rebuild the model.
    const auto follow = [this] {
        QList<QPair<QJsonValue, QString>> list;
        for (const TeamMember& member : m_team->members())
            list.append({member.id, member.name});
        if (list != m_members)
            setMemberList(std::move(list));
    };
    connect(team, &TeamStore::changed, this, follow);
    follow();
    // A hidden view fetches later, from showEvent().
    if (isVisible())
        team->fetchMembers();
}

void TaskListView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Shows the system makes (a window restored) do not fetch again; only shows the application
    // asks for do.
    if (m_team && !event->spontaneous())
        m_team->fetchMembers();
}

// Redraws every icon at the widget's device pixel ratio in the current palette; active tab and
// open batch panel in the accent colour, the sound test in amber while ringing.
void TaskListView::restyle() {
    const Palette& p = m_appearance.palette();
    const qreal dpr = devicePixelRatioF();
    // Reads the "active" property that refresh() sets, which is why refresh() ends by calling
    // restyle().
    for (QToolButton* b : std::as_const(m_tabs)) {
        const bool active = b->property("active").toBool();
        b->setIcon(theme::icon(b->property("iconName").toString(), active ? p.accent : p.textMuted, 16, dpr));
    }
    m_soundTest->setIcon(
        theme::icon(QStringLiteral("bell"), m_ringing ? QColor("#f59e0b") : p.textMuted, 16, dpr));
    m_dateField->setIcon(theme::icon(QStringLiteral("calendar"), p.textMuted, 16, dpr));
    m_assignee->setIcon(theme::icon(QStringLiteral("users"), p.textMuted, 16, dpr));
    m_batchButton->setIcon(theme::icon(QStringLiteral("calendar-range"),
                                       m_batchPanel && m_batchPanel->isVisible() ? p.accent : p.textMuted, 18,
                                       dpr));
    // The rows are painted by the delegate from the palette, so they are repainted too.
    m_list->viewport()->update();
}

// Brings every text and state outside the rows in line with the store's filter and the model's
// counts.
void TaskListView::refresh() {
    const TodoStore& store = m_todos;
    const QString filter = store.filter();
    m_counter->setText(QStringLiteral("%1 项待完成").arg(m_model->openCount()));
    for (auto it = m_tabs.cbegin(); it != m_tabs.cend(); ++it) {
        const bool active = it.key() == filter;
        // Repolished only on a change: a style sheet reads a dynamic property only when the widget
        // is polished again.
        if (it.value()->property("active").toBool() != active) {
            it.value()->setProperty("active", active);
            it.value()->style()->unpolish(it.value());
            it.value()->style()->polish(it.value());
        }
    }
    // Any other filter is a date in yyyy-MM-dd form, shown as the date field's text.
    const bool isDate = filter != QLatin1String("all") && filter != QLatin1String("today") &&
                        filter != QLatin1String("tomorrow");
    m_dateField->setText(isDate ? filter : QStringLiteral("选择日期"));
    m_dateField->setProperty("active", isDate);
    m_dateField->style()->unpolish(m_dateField);
    m_dateField->style()->polish(m_dateField);
    if (isDate)
        m_calendar->setSelectedDate(QDate::fromString(filter, QStringLiteral("yyyy-MM-dd")));
    // filterDay() gives none for "all", so that placeholder names no day; "today" and "tomorrow"
    // name their dates.
    const std::optional<QString> day = TaskListModel::filterDay(filter, m_today.date());
    m_addField->setPlaceholderText(day ? QStringLiteral("添加 %1 的待办...").arg(*day)
                                       : QStringLiteral("添加新待办... (按 Enter 确认)"));
    m_assignee->setText(assigneeText());
    restyle();
}

// An undefined or null choice means the user themself; any other id is looked up, with "员工" for an
// id no member has.
QString TaskListView::assigneeText() const {
    if (m_chosenAssignee.isUndefined() || m_chosenAssignee.isNull())
        return QStringLiteral("分配给：自己");
    return m_model->memberName(m_chosenAssignee, QStringLiteral("员工"));
}

// Whitespace-only text hides the hint, the same test submitAdd() uses. Placement: 8 px from the
// right, centred vertically; a 300×32 field and a 60×16 hint put it at (232, 8).
void TaskListView::updateAddField() {
    const bool hasText = !m_addField->text().trimmed().isEmpty();
    m_enterHint->setVisible(hasText);
    if (hasText) {
        m_enterHint->adjustSize();
        m_enterHint->move(m_addField->width() - m_enterHint->width() - 8,
                          (m_addField->height() - m_enterHint->height()) / 2);
    }
}

// Closing never creates the panel; opening creates it on first use. restyle() recolours the batch
// button for the new state.
void TaskListView::setBatchPanelOpen(bool open) {
    if (open || m_batchPanel)
        batchPanel()->setVisible(open);
    restyle();
}

void TaskListView::submitAdd() {
    const QString text = m_addField->text().trimmed();
    if (text.isEmpty())
        return;
    if (!m_session.requireLogin())
        return; // the field keeps its text
    const std::optional<QString> day = TaskListModel::filterDay(m_todos.filter(), m_today.date());
    // The size before tells whether the store actually added a record.
    const qsizetype before = m_todos.todos().size();
    m_todos.addTodo(text, day, m_chosenAssignee);
    // Cleared once the store has been asked, whether or not it grew.
    m_addField->clear();
    if (m_todos.todos().size() > before)
        markNewTask(m_todos.todos().constFirst().id());
}

void TaskListView::markNewTask(const QString& id) {
    // In a long list the new row may lie outside the view: bring it in and mark it, so
    // the user sees where it went.
    const int row = m_model->rowOf(id);
    // A task the current filter does not show gets no mark.
    if (row < 0)
        return;
    m_list->scrollTo(m_model->index(row, 0), QAbstractItemView::EnsureVisible);
    m_state.markedId = id;
    m_list->viewport()->update();
    // Restarting the timer means a second quick add keeps its mark for the full NewTaskMarkMs.
    m_clock->stop(m_markTimer);
    m_markTimer = m_clock->singleShot(NewTaskMarkMs, this, [this] {
        m_state.markedId.clear();
        m_list->viewport()->update();
    });
}

// Each accessibility action takes the same path as a left click on the matching part, so login,
// the two-step delete and received-task rules hold for keys and readers too.
void TaskListView::runRowAction(const QModelIndex& index, const QString& action) {
    using Part = TaskRowDelegate::Part;
    if (action == QAccessibleActionInterface::toggleAction())
        activateRow(index.row(), Part::Check, Qt::LeftButton);
    else if (action == QAccessibleActionInterface::pressAction())
        activateRow(index.row(), Part::Body, Qt::LeftButton);
    else if (action == AccessibleListView::DeleteAction)
        activateRow(index.row(), Part::Delete, Qt::LeftButton);
    else if (action == TaskListModel::CountdownAction)
        activateRow(index.row(), Part::Timer, Qt::LeftButton);
}

// Takes the field's current text; the panel supplies only the first and last day.
void TaskListView::submitBatch(const QString& startDay, const QString& endDay) {
    if (!m_session.requireLogin())
        return;
    m_todos.addBatchTodos(m_addField->text().trimmed(), startDay, endDay, m_chosenAssignee);
    m_addField->clear();
    setBatchPanelOpen(false);
}

void TaskListView::chooseAssignee(const QJsonValue& memberId) {
    m_chosenAssignee = memberId;
    m_assignee->setText(assigneeText());
}

// WA_DeleteOnClose: each opening builds a fresh menu from the current members, and closed menus do
// not pile up.
void TaskListView::openAssigneeMenu() {
    setBatchPanelOpen(false); // the two panels exclude each other
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("assigneeMenu"));
    // Undefined is the "self" value assigneeText() recognises.
    menu->addAction(QStringLiteral("自己"), this, [this] { chooseAssignee(QJsonValue::Undefined); });
    for (const auto& [id, name] : std::as_const(m_members)) {
        const QJsonValue memberId = id;
        menu->addAction(name, this, [this, memberId] { chooseAssignee(memberId); });
    }
    menu->addSeparator();
    menu->addAction(QStringLiteral("添加成员"), this, &TaskListView::addMemberRequested);
    // Pops up 4 px below the assignee button.
    menu->popup(m_assignee->mapToGlobal(QPoint(0, m_assignee->height() + 4)));
}

// The sound callback and the host are both optional. The bell turns amber for RingingMs after the
// last click: the running timer is stopped before a new one starts.
void TaskListView::testSound() {
    const QString sound = m_settings.notificationSound();
    if (m_playSound)
        m_playSound(sound);
    if (m_host)
        m_host->sendNotification(QStringLiteral("通知测试"), QStringLiteral("铃声：") + sound);
    m_ringing = true;
    restyle();
    Clock* clock = m_clock;
    clock->stop(m_ringTimer);
    m_ringTimer = clock->singleShot(RingingMs, this, [this] {
        m_ringing = false;
        restyle();
    });
}

// The notice is outside the layout, so its geometry is set by hand over the list's top, with a
// height from word wrapping at that width. Empty text hides it; otherwise it clears itself after
// NoticeMs from the latest call.
void TaskListView::showNotice(const QString& text) {
    m_notice->setText(text);
    const QRect list = m_list->geometry();
    m_notice->setGeometry(list.left(), list.top() + 4, list.width() - 10,
                          m_notice->heightForWidth(list.width() - 10));
    m_notice->setVisible(!text.isEmpty());
    m_notice->raise();
    Clock* clock = m_clock;
    clock->stop(m_noticeTimer);
    m_noticeTimer = clock->singleShot(NoticeMs, this, [this] {
        m_notice->clear();
        m_notice->hide();
    });
}

// rowOf() gives -1 for a task not shown, which makes an invalid index and so an empty rect; the
// three helpers below work the same way.
QRect TaskListView::checkRectOf(const QString& id) const {
    const QModelIndex index = m_model->index(m_model->rowOf(id), 0);
    return index.isValid() ? m_delegate->checkRect(m_list->visualRect(index)) : QRect();
}

QRect TaskListView::deleteRectOf(const QString& id) const {
    const QModelIndex index = m_model->index(m_model->rowOf(id), 0);
    return index.isValid() ? m_delegate->deleteRect(index, m_list->visualRect(index)) : QRect();
}

QRect TaskListView::countdownRectOf(const QString& id) const {
    const QModelIndex index = m_model->index(m_model->rowOf(id), 0);
    return index.isValid() ? m_delegate->timerRect(index, m_list->visualRect(index), m_list->font())
                           : QRect();
}

// No countdown or a finished one does nothing. A ticking one is paused with its seconds left
// (narrowed to int); a paused one is started.
void TaskListView::toggleCountdown(const QString& id) {
    const std::optional<Todo> todo = m_todos.todo(id);
    const std::optional<TaskCountdown> countdown = todo ? TaskCountdown::of(*todo) : std::nullopt;
    const qint64 now = m_clock->nowMs();
    if (!countdown || countdown->isFinished(now))
        return;
    if (countdown->isTicking())
        m_todos.pauseTodoTimer(id, static_cast<int>(countdown->secondsLeft(now)));
    else
        m_todos.startTodoTimer(id);
}

// The repeating redraw timer runs only while some row ticks; the isActive check keeps each rebuild
// from starting a second one.
void TaskListView::followCountdowns() {
    const bool ticking = !m_model->tickingRows().empty();
    if (ticking && !m_clock->isActive(m_countdownTimer))
        m_countdownTimer = m_clock->repeating(CountdownRedrawMs, this, [this] { redrawCountdowns(); });
    else if (!ticking && m_countdownTimer != Clock::NoTimer) {
        m_clock->stop(m_countdownTimer);
        m_countdownTimer = Clock::NoTimer;
    }
    // A countdown that ran out while nothing showed it is noticed when it is drawn again. Not
    // from inside the store's change: stopping it changes the store once more.
    if (ticking)
        m_clock->singleShot(0, this, [this] { redrawCountdowns(); });
}

// Walks the ticking rows: a run-out countdown is handed to stopIfRunOut() with the current time,
// rows off screen are skipped, and the rest repaint only their chip.
void TaskListView::redrawCountdowns() {
    const qint64 now = m_clock->nowMs();
    const QRect visible = m_list->viewport()->rect();
    const QFont font = m_list->font();
    // Copied: stopping a countdown rebuilds the rows.
    const std::vector<int> rows = m_model->tickingRows();
    for (const int row : rows) {
        const QModelIndex index = m_model->index(row, 0);
        const auto countdown = index.data(TaskListModel::CountdownRole).value<TaskCountdown>();
        if (countdown.hasRunOut(now)) {
            if (const std::optional<Todo> todo = m_model->todoAt(row))
                stopIfRunOut(m_todos, *todo, now);
            continue;
        }
        const QRect rowRect = m_list->visualRect(index);
        if (!rowRect.intersects(visible))
            continue;
        // Only the chip: the rows keep their layout while countdowns run.
        m_list->viewport()->update(m_delegate->timerRect(index, rowRect, font));
    }
}

// For a row at (0, 100) that is 400 wide the rect is (60, 110) sized 140×20; rows narrower than
// 140 still get a 10 px width.
QRect TaskListView::bodyRectOf(const QString& id) const {
    const QModelIndex index = m_model->index(m_model->rowOf(id), 0);
    if (!index.isValid())
        return {};
    const QRect row = m_list->visualRect(index);
    // The middle of the text area: away from the check and the delete control.
    return QRect(row.left() + 60, row.top() + 10, qMax(10, row.width() / 2 - 60), 20);
}

// Scans the rows for the toggle, inset 4 px across and 8 px down; empty when no task is completed
// and so no toggle row exists.
QRect TaskListView::completedToggleRect() const {
    for (int r = 0; r < m_model->rowCount(); ++r)
        if (m_model->kindAt(r) == TaskListModel::Kind::CompletedToggle)
            return m_list->visualRect(m_model->index(r, 0)).adjusted(4, 8, -4, -8);
    return {};
}

// The order of tests sets the rules: the completed toggle flips on a left click; a right click
// only explains a received task; the timer chip and the check work on any task (the check needs a
// login); delete needs an open, own task and two presses; other parts of an open received task
// explain; everything else selects.
void TaskListView::activateRow(int row, TaskRowDelegate::Part part, Qt::MouseButton button) {
    using Part = TaskRowDelegate::Part;
    using Kind = TaskListModel::Kind;
    const Kind kind = m_model->kindAt(row);
    if (kind == Kind::CompletedToggle) {
        if (button == Qt::LeftButton)
            m_model->setCompletedOpen(!m_model->isCompletedOpen());
        return;
    }
    const std::optional<Todo> todo = m_model->todoAt(row);
    if (!todo)
        return;
    TodoStore& store = m_todos;
    const QString id = todo->id();
    const bool received = store.isReceived(*todo);
    if (button == Qt::RightButton) {
        if (received)
            showNotice(QStringLiteral("此任务由 %1 发布，仅支持完成操作")
                           .arg(m_model->memberName(todo->assignerId(), QStringLiteral("管理者"))));
        return;
    }
    if (part == Part::Timer) {
        if (button == Qt::LeftButton)
            toggleCountdown(id);
        return;
    }
    if (part == Part::Check) {
        if (m_session.requireLogin())
            store.toggleTodo(id);
        return;
    }
    if (part == Part::Delete && kind == Kind::Open && !received) {
        // The second press on the same armed task deletes; the first only arms it.
        if (m_state.armedId == id) {
            m_state.armedId.clear();
            if (m_session.requireLogin())
                store.deleteTodo(id);
        } else {
            m_state.armedId = id;
            // Drops the pending tip, so "删除此待办" does not appear over the now armed button.
            setRowTip(QString(), 0, QPoint());
        }
        m_list->viewport()->update();
        return;
    }
    if (received && kind == Kind::Open) {
        showNotice(QStringLiteral("此任务由 %1 发布，仅支持完成操作")
                       .arg(m_model->memberName(todo->assignerId(), QStringLiteral("管理者"))));
        return;
    }
    store.selectTodo(id);
}

// Presses outside every part of a row do nothing but are still consumed by eventFilter(). Double
// clicks also arrive here, so a double click on delete arms and then deletes.
void TaskListView::onListPress(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = m_list->indexAt(pos);
    if (!index.isValid())
        return;
    const auto part = m_delegate->partAt(index, m_list->visualRect(index), pos);
    if (part == TaskRowDelegate::Part::None)
        return;
    // The keys go on from the row the pointer chose.
    m_list->setCurrentIndex(index);
    m_list->setFocus(Qt::MouseFocusReason);
    activateRow(index.row(), part, event->button());
}

void TaskListView::onListMove(const QPoint& pos) {
    using Part = TaskRowDelegate::Part;
    const QModelIndex index = m_list->indexAt(pos);
    const Part part =
        index.isValid() ? m_delegate->partAt(index, m_list->visualRect(index), pos) : Part::None;
    // Compared with the old hover before it is overwritten; tips and cursor change only when row
    // or part changes.
    const bool changed = QModelIndex(m_state.hovered) != index || m_state.hoveredPart != part;
    m_state.hovered = index;
    m_state.hoveredPart = part;
    // Moving off the armed button disarms it.
    if (!m_state.armedId.isEmpty() &&
        (part != Part::Delete || index.data(TaskListModel::IdRole).toString() != m_state.armedId))
        m_state.armedId.clear();
    if (!changed)
        return;
    // With no row under the pointer the kind is taken as Empty, which matches none of the tip
    // cases.
    const auto kind = index.isValid() ? m_model->kindAt(index.row()) : TaskListModel::Kind::Empty;
    const QPoint at = m_list->viewport()->mapToGlobal(pos + QPoint(0, 18));
    if (part == Part::Check && kind == TaskListModel::Kind::Open)
        setRowTip(QStringLiteral("点击完成"), CheckTipMs, at);
    else if (part == Part::Check && kind == TaskListModel::Kind::Completed)
        setRowTip(QStringLiteral("点击恢复"), RestoreTipMs, at);
    else if (part == Part::Delete && m_state.armedId.isEmpty())
        setRowTip(QStringLiteral("删除此待办"), DeleteTipMs, at);
    else
        setRowTip(QString(), 0, at);
    m_list->viewport()->setCursor(part == Part::Body || part == Part::None ? Qt::ArrowCursor
                                                                           : Qt::PointingHandCursor);
    m_list->viewport()->update();
}

// Cancels any pending tip and hides one this view showed; an empty text stops there. Otherwise the
// tip shows at the given point after delayMs.
void TaskListView::setRowTip(const QString& text, int delayMs, const QPoint& at) {
    Clock* clock = m_clock;
    clock->stop(m_tipTimer);
    m_tipTimer = Clock::NoTimer;
    if (!m_rowTip.isEmpty())
        QToolTip::hideText();
    m_rowTip.clear();
    if (text.isEmpty())
        return;
    m_tipTimer = m_clock->singleShot(delayMs, this, [this, text, at] {
        m_rowTip = text;
        QToolTip::showText(at, text, m_list->viewport());
    });
}

// The pointer left the list: hover, the armed delete and any tip all go.
void TaskListView::clearHover() {
    m_state.hovered = QPersistentModelIndex();
    m_state.hoveredPart = TaskRowDelegate::Part::None;
    m_state.armedId.clear();
    setRowTip(QString(), 0, QPoint());
    m_list->viewport()->update();
}

// Viewport presses and releases are consumed so the list's own click handling never runs, and
// tooltip events so only setRowTip() tips show. Every other event passes on.
bool TaskListView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            onListPress(static_cast<QMouseEvent*>(event));
            return true;
        case QEvent::MouseButtonRelease:
            return true;
        case QEvent::MouseMove:
            onListMove(static_cast<QMouseEvent*>(event)->position().toPoint());
            return false;
        case QEvent::Leave:
            clearHover();
            return false;
        case QEvent::ToolTip:
            return true;
        case QEvent::Paint:
            // The start's batches go on by themselves. A later layout in batches would show a
            // list scrolled past the first batch without its rows for a moment.
            if (m_list->layoutMode() == QListView::Batched)
                m_list->setLayoutMode(QListView::SinglePass);
            return false;
        default:
            return false;
        }
    }
    if (watched == m_addField && event->type() == QEvent::Resize)
        updateAddField();
    // A press anywhere outside the run-of-days panel closes it.
    if (event->type() == QEvent::MouseButtonPress && m_batchPanel && m_batchPanel->isVisible() &&
        !isInside(m_batchPanel, watched) && !isInside(m_batchButton, watched) && watched->isWidgetType()) {
        setBatchPanelOpen(false);
    }
    return false;
}

// Draws nothing itself; the child widgets paint everything.
void TaskListView::paintEvent(QPaintEvent*) {}

} // namespace mireva
