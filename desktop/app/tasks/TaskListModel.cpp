#include "TaskListModel.h"

#include "Priority.h"
#include "TodoStore.h"

#include <algorithm>

namespace mireva {

namespace {
QString dateText(QDate d) {
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

QString idText(const QJsonValue& v) {
    if (v.isDouble())
        return QString::number(v.toInteger());
    return v.toString();
}
} // namespace

TaskListModel::TaskListModel(TodoStore& store, QDate today, QObject* parent)
    : QAbstractListModel(parent)
    , m_store(store)
    , m_today(today) {
    connect(&store, &TodoStore::changed, this, &TaskListModel::rebuild);
    rebuild();
}

std::vector<int> TaskListModel::order(const QList<Todo>& todos) {
    struct Key {
        int weight;
        qint64 createdAt;
        int index;
    };
    std::vector<Key> keys;
    keys.reserve(todos.size());
    for (int i = 0; i < todos.size(); ++i)
        keys.push_back({priorityLevel(todos[i].priority()).weight, todos[i].createdAt(), i});
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        if (a.weight != b.weight)
            return a.weight > b.weight;
        return a.createdAt > b.createdAt;
    });
    std::vector<int> result;
    result.reserve(keys.size());
    for (const Key& k : keys)
        result.push_back(k.index);
    return result;
}

std::optional<QString> TaskListModel::filterDay(const QString& filter, QDate today) {
    if (filter == QLatin1String("all"))
        return std::nullopt;
    if (filter == QLatin1String("today"))
        return dateText(today);
    if (filter == QLatin1String("tomorrow"))
        return dateText(today.addDays(1));
    return filter;
}

void TaskListModel::rebuild() {
    beginResetModel();
    const QList<Todo>& todos = m_store.todos();
    const std::optional<QString> day = filterDay(m_store.filter(), m_today);
    const std::vector<int> sorted = order(todos);
    m_currentUser = m_store.currentUserId();
    m_rows.clear();
    m_rows.reserve(sorted.size() + 2);
    std::vector<int> completed;
    for (int i : sorted) {
        const Todo& t = todos[i];
        if (t.completed())
            completed.push_back(i);
        else if (!day || t.dueDate() == day)
            m_rows.push_back({Kind::Open, i});
    }
    m_openCount = static_cast<int>(m_rows.size());
    m_completedCount = static_cast<int>(completed.size());
    if (m_openCount == 0)
        m_rows.push_back({Kind::Empty});
    if (!completed.empty()) {
        m_rows.push_back({Kind::CompletedToggle});
        if (m_completedOpen)
            for (int i : completed)
                m_rows.push_back({Kind::Completed, i});
    }
    endResetModel();
}

void TaskListModel::setCompletedOpen(bool open) {
    if (m_completedOpen == open)
        return;
    m_completedOpen = open;
    rebuild();
}

void TaskListModel::setMemberNames(QHash<QString, QString> names) {
    m_memberNames = std::move(names);
    rebuild();
}

QString TaskListModel::memberName(const QJsonValue& id, const QString& fallback) const {
    return m_memberNames.value(idText(id), fallback);
}

int TaskListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int TaskListModel::rowOf(const QString& id) const {
    const QList<Todo>& todos = m_store.todos();
    for (size_t r = 0; r < m_rows.size(); ++r)
        if (m_rows[r].todo >= 0 && todos[m_rows[r].todo].id() == id)
            return static_cast<int>(r);
    return -1;
}

std::optional<Todo> TaskListModel::todoAt(int row) const {
    if (row < 0 || row >= rowCount() || m_rows[row].todo < 0)
        return std::nullopt;
    return m_store.todos().value(m_rows[row].todo);
}

TaskListModel::Kind TaskListModel::kindAt(int row) const {
    return m_rows.at(row).kind;
}

QVariant TaskListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = m_rows[index.row()];
    if (role == KindRole)
        return static_cast<int>(row.kind);
    switch (row.kind) {
    case Kind::Empty:
        if (role == EmptyTitleRole || role == Qt::DisplayRole)
            return m_store.filter() == QLatin1String("all") ? QStringLiteral("所有任务都已完成，真棒！🎉")
                                                            : QStringLiteral("暂时没有安排任务");
        return {};
    case Kind::CompletedToggle:
        if (role == Qt::DisplayRole)
            return QStringLiteral("已完成任务 (%1)").arg(m_completedCount);
        if (role == CountRole)
            return m_completedCount;
        if (role == ExpandedRole)
            return m_completedOpen;
        return {};
    case Kind::Open:
    case Kind::Completed:
        break;
    }
    const Todo& t = m_store.todos().at(row.todo);
    const bool received = isReceivedTask(t, m_currentUser);
    switch (role) {
    case Qt::DisplayRole:
        return t.text();
    case IdRole:
        return t.id();
    case PriorityRole:
        return t.priority();
    case CompletedRole:
        return t.completed();
    case DueDateRole:
        return t.dueDate().value_or(QString());
    case DayRole: {
        // Only under the filter "all"; the other filters show one day anyway.
        if (m_store.filter() != QLatin1String("all") || !t.dueDate())
            return QString();
        if (*t.dueDate() == dateText(m_today))
            return QStringLiteral("今天");
        if (*t.dueDate() == dateText(m_today.addDays(1)))
            return QStringLiteral("明天");
        return *t.dueDate();
    }
    case TagsRole:
        return t.tags();
    case ReceivedRole:
        return received;
    case AssignmentRole:
        if (received)
            return QStringLiteral("来自 ") + memberName(t.assignerId(), QStringLiteral("管理者"));
        if (t.has(QLatin1String("assignee_id")) || t.hasAssigner())
            return QStringLiteral("分配给 ") + memberName(t.assigneeId(), QStringLiteral("员工"));
        return QString();
    case SelectedRole:
        return m_store.selectedTodoId() == t.id();
    case TimerRole: {
        if (!t.timerDuration())
            return QString();
        // The live countdown control replaces this chip; until then a running one is not
        // shown with a time that would go stale.
        if (t.timerIsRunning())
            return QStringLiteral("倒计时进行中");
        const qint64 s = t.timerRemaining().value_or(*t.timerDuration());
        return QStringLiteral("倒计时 %1:%2")
            .arg(s / 60, 2, 10, QLatin1Char('0'))
            .arg(s % 60, 2, 10, QLatin1Char('0'));
    }
    case HasDetailsRole:
        return t.priority() != QLatin1String("none") || !data(index, DayRole).toString().isEmpty() ||
               !t.tags().isEmpty() || t.timerDuration().has_value() ||
               !data(index, AssignmentRole).toString().isEmpty();
    default:
        return {};
    }
}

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
    names.insert(TimerRole, "timer");
    return names;
}

} // namespace mireva
