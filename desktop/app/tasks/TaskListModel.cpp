#include "TaskListModel.h"

#include "Priority.h"
#include "TodoStore.h"
#include "ui/AccessibleListView.h"

#include <algorithm>

namespace mireva {

namespace {
// The same text form as the due dates that filterDay and dayText compare against.
QString dateText(QDate d) {
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

// Ids come as JSON numbers or as strings, and m_memberNames is keyed by text, so a numeric id such
// as 42.0 becomes "42" before the lookup.
QString idText(const QJsonValue& v) {
    if (v.isDouble())
        return QString::number(v.toInteger());
    return v.toString();
}
} // namespace

TaskListModel::TaskListModel(TodoStore& store, QDate today, QObject* parent)
    : QAbstractListModel(parent)
    , m_store(store)
    , m_today(today)
    , m_todayText(dateText(today))
    , m_tomorrowText(dateText(today.addDays(1))) {
    // Connected before the first rebuild, so every later store change lays the rows out again.
    connect(&store, &TodoStore::changed, this, &TaskListModel::rebuild);
    rebuild();
}

// "all" means no day restriction and "today" or "tomorrow" become that day's date text. Any other
// filter is taken as a date text as it stands and compared with each task's due date.
std::optional<QString> TaskListModel::filterDay(const QString& filter, QDate today) {
    if (filter == QLatin1String("all"))
        return std::nullopt;
    if (filter == QLatin1String("today"))
        return dateText(today);
    if (filter == QLatin1String("tomorrow"))
        return dateText(today.addDays(1));
    return filter;
}

// Works out, once per task version, everything data() shows, so the row delegates never recompute
// it. Equal due dates go through m_days and share one string. A task with an assignee_id key or an
// assigner gets an assignment line, with a fallback name when the member is unknown.
TaskListModel::Facts TaskListModel::factsOf(const Todo& t, const Context& context) const {
    Facts f;
    f.todo = t;
    f.id = t.id();
    f.priority = &priorityLevel(t.priority());
    f.createdAt = t.createdAt();
    f.completed = t.completed();
    if (const std::optional<QString> day = t.dueDate())
        f.dueDate = *m_days.insert(*day);
    f.received = isReceivedTask(t, context.currentUser);
    if (f.received)
        f.assignment = QStringLiteral("来自 ") + memberName(t.assignerId(), QStringLiteral("管理者"));
    else if (t.has(QLatin1String("assignee_id")) || t.hasAssigner())
        f.assignment = QStringLiteral("分配给 ") + memberName(t.assigneeId(), QStringLiteral("员工"));
    if (const std::optional<TaskCountdown> countdown = TaskCountdown::of(t))
        f.countdown = std::make_unique<const TaskCountdown>(*countdown);
    return f;
}

TaskListModel::FactsList TaskListModel::currentFacts(const Context& context,
                                                     std::vector<bool>& reread) const {
    const QList<Todo>& todos = m_store.todos();
    // A task's facts depend on who the current user is and on the members' names.
    const bool rereadAll = context.currentUser != m_shown.context.currentUser ||
                           context.memberNamesVersion != m_shown.context.memberNamesVersion;
    const FactsList& held = m_shown.facts;
    // With a zero count nothing held is ever matched, so every task is read again.
    const int heldCount = rereadAll ? 0 : static_cast<int>(held.size());
    FactsList facts;
    facts.reserve(todos.size());
    reread.assign(todos.size(), false);
    // Record texts are implicitly shared, so an unchanged one compares equal at once. Most
    // changes keep every task in place; an add or a delete shifts them, then they are
    // found by id.
    QHash<QString, int> byId;
    // Tries the same index first. If that index holds the same id with different text, the task
    // changed, and no map is built. Otherwise byId is built once and the task is looked up by id.
    // Example: after the first of three tasks is deleted, index 0 holds what was held[1]; both
    // text and id differ, so the map finds j = 1 and reuses it.
    const auto heldAt = [&](int i, const Todo& todo) -> int {
        if (i < heldCount && held[i]->todo.jsonText() == todo.jsonText())
            return i;
        const QString id = todo.id();
        if (i < heldCount && held[i]->id == id)
            return -1; // this task, changed
        if (byId.isEmpty())
            for (int j = 0; j < heldCount; ++j)
                byId.insert(held[j]->id, j);
        const int j = byId.value(id, -1);
        return j >= 0 && held[j]->todo.jsonText() == todo.jsonText() ? j : -1;
    };
    for (int i = 0; i < todos.size(); ++i) {
        const int same = heldAt(i, todos.at(i));
        if (same >= 0) {
            facts.push_back(held[same]);
        } else {
            facts.push_back(std::make_shared<const Facts>(factsOf(todos.at(i), context)));
            reread[i] = true;
        }
    }
    return facts;
}

std::vector<TaskListModel::Row> TaskListModel::rowsFor(const Shown& next) const {
    const FactsList& facts = next.facts;
    // Priority weight (highest first), then createdAt (newest first); ties keep the store's order.
    struct SortKey {
        int weight;
        qint64 createdAt;
        int todo;
    };
    std::vector<SortKey> keys;
    keys.reserve(facts.size());
    for (int i = 0; i < static_cast<int>(facts.size()); ++i)
        keys.push_back({facts[i]->priority->weight, facts[i]->createdAt, i});
    // Stable, so equal weight and createdAt keep store order. Example: weights 3, 1, 3 with
    // createdAt 5, 9, 7 give the order of tasks 2, 0, 1.
    std::stable_sort(keys.begin(), keys.end(), [](const SortKey& a, const SortKey& b) {
        if (a.weight != b.weight)
            return a.weight > b.weight;
        return a.createdAt > b.createdAt;
    });
    // The day filter applies only to open tasks; completed ones are listed under the toggle
    // whatever the filter.
    const std::optional<QString> day = filterDay(next.context.filter, next.context.today);
    std::vector<Row> rows;
    // Two extra slots for a possible Empty row and the toggle row.
    rows.reserve(facts.size() + 2);
    std::vector<int> completed;
    completed.reserve(facts.size());
    for (const SortKey& key : keys) {
        const int i = key.todo;
        if (facts[i]->completed)
            completed.push_back(i);
        else if (!day || facts[i]->dueDate == day)
            rows.push_back({Kind::Open, i, facts[i].get()});
    }
    // Shown even when completed tasks exist, since it only means no open task passes the filter.
    if (rows.empty())
        rows.push_back({Kind::Empty});
    // The toggle appears only if some task is completed, and its tasks follow only while it is
    // expanded.
    if (!completed.empty()) {
        rows.push_back({Kind::CompletedToggle});
        if (next.completedOpen)
            for (int i : completed)
                rows.push_back({Kind::Completed, i, facts[i].get()});
    }
    return rows;
}

// Returns false only after a reset, which already redraws every row, so rebuild then skips
// dataChanged.
bool TaskListModel::install(Shown next) {
    const std::vector<Row>& old = m_shown.rows;
    const std::vector<Row>& rows = next.rows;
    const int oldCount = static_cast<int>(old.size());
    const int newCount = static_cast<int>(rows.size());
    // The rows that differ lie between a common head and a common tail.
    int head = 0;
    // Rows outside [head, oldEnd) and [head, newEnd) match one for one, so only that span needs
    // structural signals.
    while (head < oldCount && head < newCount && old[head].sameRow(rows[head]))
        ++head;
    int tail = 0;
    // Bounded by the counts minus head, so the tail never overlaps the head.
    while (tail < oldCount - head && tail < newCount - head &&
           old[oldCount - 1 - tail].sameRow(rows[newCount - 1 - tail]))
        ++tail;
    const int oldEnd = oldCount - tail;
    const int newEnd = newCount - tail;
    const int removed = oldEnd - head;
    const int inserted = newEnd - head;
    const auto sameRows = [&](int oldFirst, int newFirst, int count) {
        return std::equal(old.begin() + oldFirst, old.begin() + oldFirst + count, rows.begin() + newFirst,
                          [](const Row& a, const Row& b) { return a.sameRow(b); });
    };

    // Same rows in the same places; any change of content is reported afterwards through
    // dataChanged.
    if (removed == 0 && inserted == 0) {
        m_shown = std::move(next);
    } else if (removed == 0) {
        beginInsertRows({}, head, newEnd - 1);
        m_shown = std::move(next);
        endInsertRows();
    } else if (inserted == 0) {
        beginRemoveRows({}, head, oldEnd - 1);
        m_shown = std::move(next);
        endRemoveRows();
    } else if (removed == inserted && old[head].sameRow(rows[newEnd - 1]) &&
               sameRows(head + 1, head, removed - 1)) {
        // Qt counts the destination in old positions, so oldEnd places the row just after the
        // span's last old row.
        beginMoveRows({}, head, head, {}, oldEnd); // one row moved down
        m_shown = std::move(next);
        endMoveRows();
    } else if (removed == inserted && old[oldEnd - 1].sameRow(rows[head]) &&
               sameRows(head, head + 1, removed - 1)) {
        beginMoveRows({}, oldEnd - 1, oldEnd - 1, {}, head); // one row moved up
        m_shown = std::move(next);
        endMoveRows();
    } else if (removed == inserted &&
               (sameRows(head + 1, head, removed - 1) || sameRows(head, head + 1, removed - 1))) {
        // One row left the changed span at one end and another joined at the other.
        const bool leftAtHead = sameRows(head + 1, head, removed - 1);
        const int gone = leftAtHead ? head : oldEnd - 1;
        const int joined = leftAtHead ? newEnd - 1 : head;
        // Sent as a removal and then an insertion. In between, m_shown holds the new rows without
        // the joined one, so the row count matches what each signal pair announces.
        std::vector<Row> all = std::move(next.rows);
        beginRemoveRows({}, gone, gone);
        m_shown = std::move(next);
        m_shown.rows = all;
        m_shown.rows.erase(m_shown.rows.begin() + joined);
        endRemoveRows();
        beginInsertRows({}, joined, joined);
        m_shown.rows = std::move(all);
        endInsertRows();
    } else {
        // Any other difference resets the model, which costs every view its scroll position and
        // selection state.
        beginResetModel();
        m_shown = std::move(next);
        endResetModel();
        return false;
    }
    return true;
}

// Copies everything except facts and rows, which would be moved away by install, so the summary
// stays cheap and valid after install.
TaskListModel::Shown TaskListModel::summaryOf(const Shown& shown) {
    return {
        {}, {}, shown.context, shown.selectedId, shown.openCount, shown.completedCount, shown.completedOpen};
}

// A new context (filter, user, names or day) can change every row's text, so all are marked. The
// toggle row changes with its count or expansion. A task row changes when its facts were rebuilt
// or when the selection moved onto or off it.
std::vector<bool> TaskListModel::changedRows(const Shown& before, const std::vector<bool>& reread) const {
    const std::vector<Row>& rows = m_shown.rows;
    if (m_shown.context != before.context)
        return std::vector<bool>(rows.size(), true);
    const bool selectionMoved = m_shown.selectedId != before.selectedId;
    std::vector<bool> changed(rows.size(), false);
    for (size_t r = 0; r < rows.size(); ++r) {
        const Row& row = rows[r];
        if (row.kind == Kind::CompletedToggle)
            changed[r] = m_shown.completedCount != before.completedCount ||
                         m_shown.completedOpen != before.completedOpen;
        else if (row.todo >= 0)
            changed[r] = reread[row.todo] || (selectionMoved && (row.facts->id == before.selectedId ||
                                                                 row.facts->id == m_shown.selectedId));
    }
    return changed;
}

// Sends one signal per run of changed rows: flags false, true, true, false, true give rows 1–2 and
// then row 4.
void TaskListModel::emitDataChanged(const std::vector<bool>& changedRows) {
    const int count = static_cast<int>(changedRows.size());
    for (int first = 0; first < count; ++first) {
        if (!changedRows[first])
            continue;
        int last = first;
        while (last + 1 < count && changedRows[last + 1])
            ++last;
        emit dataChanged(index(first), index(last));
        first = last;
    }
}

void TaskListModel::rebuild() {
    Shown next;
    next.context = {m_store.filter(), m_store.currentUserId(), m_memberNamesVersion, m_today};
    next.selectedId = m_store.selectedTodoId();
    next.completedOpen = m_completedOpen;
    std::vector<bool> reread;
    next.facts = currentFacts(next.context, reread);
    next.rows = rowsFor(next);
    next.completedCount = static_cast<int>(
        std::count_if(next.facts.begin(), next.facts.end(), [](const auto& f) { return f->completed; }));
    next.openCount = static_cast<int>(
        std::count_if(next.rows.begin(), next.rows.end(), [](const Row& r) { return r.kind == Kind::Open; }));

    // The summary must be taken before install moves next into m_shown.
    const Shown before = summaryOf(m_shown);
    if (install(std::move(next)))
        emitDataChanged(changedRows(before, reread));
    // Collected after install because row numbers may have shifted. Only open rows with a running
    // countdown need ticking.
    m_tickingRows.clear();
    for (int r = 0; r < static_cast<int>(m_shown.rows.size()); ++r) {
        const Row& row = m_shown.rows[r];
        if (row.kind == Kind::Open && row.facts->countdown && row.facts->countdown->isTicking())
            m_tickingRows.push_back(r);
    }
    emit rebuilt();
}

// A new day changes the context, so changedRows marks every row and the today and tomorrow labels
// are redrawn.
void TaskListModel::setToday(QDate today) {
    if (today == m_today)
        return;
    m_today = today;
    m_todayText = dateText(today);
    m_tomorrowText = dateText(today.addDays(1));
    rebuild();
}

void TaskListModel::setCompletedOpen(bool open) {
    if (m_completedOpen == open)
        return;
    m_completedOpen = open;
    rebuild();
}

// The version bump makes currentFacts read every task again, because names are baked into the
// assignment text.
void TaskListModel::setMemberNames(QHash<QString, QString> names) {
    m_memberNames = std::move(names);
    ++m_memberNamesVersion;
    rebuild();
}

QString TaskListModel::memberName(const QJsonValue& id, const QString& fallback) const {
    return m_memberNames.value(idText(id), fallback);
}

int TaskListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_shown.rows.size());
}

// A linear scan over rows that hold a task. Returns -1 when the task is filtered out or the
// completed section is collapsed.
int TaskListModel::rowOf(const QString& id) const {
    const std::vector<Row>& rows = m_shown.rows;
    for (size_t r = 0; r < rows.size(); ++r)
        if (rows[r].facts && rows[r].facts->id == id)
            return static_cast<int>(r);
    return -1;
}

// Reads the record from the store by index instead of returning the cached copy in Facts. Empty
// and toggle rows give none.
std::optional<Todo> TaskListModel::todoAt(int row) const {
    if (row < 0 || row >= rowCount() || m_shown.rows[row].todo < 0)
        return std::nullopt;
    return m_store.todos().value(m_shown.rows[row].todo);
}

// Uses at(), so unlike data() a row out of range is not answered with an empty value.
TaskListModel::Kind TaskListModel::kindAt(int row) const {
    return m_shown.rows.at(row).kind;
}

QVariant TaskListModel::data(const QModelIndex& index, int role) const {
    // A plain bounds check: the list's layout asks for every row's data several times.
    if (index.model() != this || index.column() != 0 || index.row() < 0 || index.row() >= rowCount())
        return {};
    const Row& row = m_shown.rows[index.row()];
    if (role == KindRole)
        return static_cast<int>(row.kind);
    // The accessible roles are answered for every row kind before the kind-specific roles.
    if (role == Qt::AccessibleDescriptionRole || role == Qt::CheckStateRole ||
        role == AccessibleListView::ActionsRole || role == AccessibleListView::ActionLabelsRole)
        return accessibleData(row, role);
    switch (row.kind) {
    case Kind::Empty:
        // Under "all", an empty list means every task is done; under a day filter, it means
        // nothing is planned that day.
        if (role == EmptyTitleRole || role == Qt::DisplayRole)
            return m_shown.context.filter == QLatin1String("all")
                       ? QStringLiteral("所有任务都已完成，真棒！🎉")
                       : QStringLiteral("暂时没有安排任务");
        return {};
    case Kind::CompletedToggle:
        if (role == Qt::DisplayRole)
            return QStringLiteral("已完成任务 (%1)").arg(m_shown.completedCount);
        if (role == CountRole)
            return m_shown.completedCount;
        if (role == ExpandedRole)
            return m_shown.completedOpen;
        return {};
    case Kind::Open:
    case Kind::Completed:
        break;
    }
    // Only Open and Completed rows get here, and those always carry facts.
    const Facts& t = *row.facts;
    switch (role) {
    case Qt::DisplayRole:
        return t.todo.text();
    case IdRole:
        return t.id;
    case PriorityRole:
        return QString(t.priority->key);
    case CompletedRole:
        return t.completed;
    case DueDateRole:
        return t.dueDate.value_or(QString());
    case DayRole:
        return dayText(t);
    case TagsRole:
        return t.todo.tags();
    case ReceivedRole:
        return t.received;
    case AssignmentRole:
        return t.assignment;
    case SelectedRole:
        // Read again when the selection moves, since changedRows marks both the row that was
        // selected and the row that is now selected.
        return m_shown.selectedId == t.id;
    case CountdownRole:
        return t.countdown ? QVariant::fromValue(*t.countdown) : QVariant();
    case HasDetailsRole:
        return hasDetails(t);
    default:
        return {};
    }
}

Qt::ItemFlags TaskListModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractListModel::flags(index);
    // Only task rows get the checkable flag; Empty and toggle rows never do.
    if (index.isValid() && index.row() < rowCount() && m_shown.rows[index.row()].facts)
        f |= Qt::ItemIsUserCheckable; // the completion circle
    return f;
}

// What a screen reader reads and can do on a row: the circle as the checked state, the
// detail line as the description, and the row's controls as actions.
QVariant TaskListModel::accessibleData(const Row& row, int role) const {
    const QString toggle = QAccessibleActionInterface::toggleAction();
    const QString press = QAccessibleActionInterface::pressAction();
    if (row.kind == Kind::CompletedToggle) {
        if (role == AccessibleListView::ActionsRole)
            return QStringList{press};
        if (role == AccessibleListView::ActionLabelsRole)
            return QStringList{m_shown.completedOpen ? QStringLiteral("收起已完成任务")
                                                     : QStringLiteral("展开已完成任务")};
        if (role == Qt::AccessibleDescriptionRole)
            return m_shown.completedOpen ? QStringLiteral("已展开") : QStringLiteral("已收起");
        return {};
    }
    if (!row.facts)
        return {};
    const Facts& t = *row.facts;
    if (role == Qt::CheckStateRole)
        return t.completed ? Qt::Checked : Qt::Unchecked;
    // Received tasks and completed rows offer no delete.
    const bool deletable = row.kind == Kind::Open && !t.received;
    // The chip of a countdown with time left starts or pauses it; a finished one does nothing.
    const bool countdown =
        row.kind == Kind::Open && t.countdown && (t.countdown->isTicking() || t.countdown->remaining > 0);
    // The actions and their labels below are matched by position: toggle, press, then delete, then
    // countdown. Both lists must keep the same conditions and order.
    if (role == AccessibleListView::ActionsRole) {
        QStringList actions{toggle, press};
        if (deletable)
            actions << AccessibleListView::DeleteAction;
        if (countdown)
            actions << CountdownAction;
        return actions;
    }
    if (role == AccessibleListView::ActionLabelsRole) {
        QStringList labels{t.completed ? QStringLiteral("恢复") : QStringLiteral("完成"),
                           QStringLiteral("打开详情")};
        if (deletable)
            labels << QStringLiteral("删除");
        if (countdown)
            labels << (t.countdown->isTicking() ? QStringLiteral("暂停倒计时")
                                                : QStringLiteral("开始倒计时"));
        return labels;
    }
    // The description: state, then the detail line's facts.
    QStringList parts{t.completed ? QStringLiteral("已完成") : QStringLiteral("未完成")};
    // Priorities without a badge are left out of the description, as they are from the row's
    // detail line.
    if (t.priority->badge)
        parts << QStringLiteral("优先级：") + t.priority->label;
    if (const QString day = dayText(t); !day.isEmpty())
        parts << day;
    if (!t.assignment.isEmpty())
        parts << t.assignment;
    if (t.countdown) // read when the row changes, so a running one says so instead of a stale time
        parts << (t.countdown->isTicking()
                      ? QStringLiteral("倒计时进行中")
                      : QStringLiteral("倒计时 ") + TaskCountdown::clockText(t.countdown->remaining));
    const QStringList tags = t.todo.tags();
    for (const QString& tag : tags)
        parts << QStringLiteral("#") + tag;
    return parts.join(QStringLiteral("，"));
}

QString TaskListModel::dayText(const Facts& t) const {
    // Only under the filter "all"; the other filters show one day anyway.
    if (m_shown.context.filter != QLatin1String("all") || !t.dueDate)
        return QString();
    // Today and tomorrow are measured from m_today, which only setToday moves, not from the
    // current clock.
    if (*t.dueDate == m_todayText)
        return QStringLiteral("今天");
    if (*t.dueDate == m_tomorrowText)
        return QStringLiteral("明天");
    return *t.dueDate;
}

// True when any of the five facts the detail line shows is present: a priority other than "none",
// a day label, tags, a countdown or an assignment.
bool TaskListModel::hasDetails(const Facts& t) const {
    return t.priority->key != QLatin1String("none") || !dayText(t).isEmpty() || !t.todo.tags().isEmpty() ||
           t.countdown || !t.assignment.isEmpty();
}

// Adds the custom roles to the defaults, under the names delegates use to read them.
QHash<int, QByteArray> TaskListModel::roleNames() const {
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(KindRole, "kind");
    names.insert(IdRole, "id");
    names.insert(PriorityRole, "priority");
    names.insert(CompletedRole, "completed");
    names.insert(DayRole, "day");
    names.insert(DueDateRole, "dueDate");
    names.insert(TagsRole, "tags");
    names.insert(ReceivedRole, "received");
    names.insert(AssignmentRole, "assignment");
    names.insert(SelectedRole, "selected");
    names.insert(HasDetailsRole, "hasDetails");
    names.insert(CountRole, "count");
    names.insert(ExpandedRole, "expanded");
    names.insert(EmptyTitleRole, "emptyTitle");
    names.insert(CountdownRole, "countdown");
    return names;
}

} // namespace mireva
