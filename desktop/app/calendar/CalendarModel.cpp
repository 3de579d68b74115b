#include "CalendarModel.h"

#include "tasks/Priority.h"
#include "tasks/TodoStore.h"

namespace mireva {

namespace {

constexpr int Columns = 7;
// A busy day is read out as its first tasks and a count of the rest.
constexpr int SpokenTasks = 10;

} // namespace

CalendarModel::CalendarModel(const TodoStore& store, const DayAnnotator& annotator, QDate today,
                             QObject* parent)
    : QAbstractTableModel(parent)
    , m_store(store)
    , m_annotator(annotator)
    , m_grid(today)
    , m_today(today) {
    readTasks();
    placeCells();
    connect(&store, &TodoStore::changed, this, [this] {
        if (!readTasks())
            return; // the selection, the filter or a flag changed, not the tasks
        m_buckets = DayBuckets(m_tasks, m_days.first(), static_cast<int>(m_days.size()));
        emit dataChanged(index(0, 0), index(rowCount() - 1, Columns - 1),
                         {ChipsRole, TaskCountRole, Qt::AccessibleTextRole});
        emit tasksChanged();
    });
}

bool CalendarModel::readTasks() {
    const QList<Todo>& todos = m_store.todos();
    // The copy held here shares the store's list, so any change of that list detaches it:
    // the same data is the same list.
    if (todos.constData() == m_todos.constData() && todos.size() == m_todos.size())
        return false;
    // A record that did not change is still shared with the one read before (comparing them
    // is then immediate); an add at the front or a delete shifts the records after it.
    const qsizetype shift = todos.size() - m_todos.size();
    const auto heldAt = [&](qsizetype i, const Todo& todo) -> qsizetype {
        if (i < m_todos.size() && m_todos.at(i).jsonText() == todo.jsonText())
            return i;
        const qsizetype shifted = i - shift;
        if (shift != 0 && shifted >= 0 && shifted < m_todos.size() &&
            m_todos.at(shifted).jsonText() == todo.jsonText())
            return shifted;
        return -1;
    };
    QList<CalendarTask> tasks;
    tasks.reserve(todos.size());
    for (qsizetype i = 0; i < todos.size(); ++i) {
        const Todo& todo = todos[i];
        if (const qsizetype held = heldAt(i, todo); held >= 0) {
            tasks.append(m_tasks.at(held));
            continue;
        }
        const std::optional<QString> due = todo.dueDate();
        tasks.append({due ? parseDayKey(*due) : QDate(), todo.completed(),
                      priorityLevel(todo.priority()).weight, todo.createdAt()});
    }
    m_todos = todos;
    m_tasks = std::move(tasks);
    return true;
}

void CalendarModel::placeCells() {
    m_days = m_grid.cells();
    m_notes = m_annotator.annotate(m_days);
    m_buckets = DayBuckets(m_tasks, m_days.first(), static_cast<int>(m_days.size()));
}

void CalendarModel::renavigate() {
    const int rows = static_cast<int>(m_grid.cells().size()) / Columns;
    if (rows != rowCount()) {
        beginResetModel();
        placeCells();
        endResetModel();
    } else {
        placeCells();
        emit dataChanged(index(0, 0), index(rowCount() - 1, Columns - 1));
    }
    emit navigated();
}

void CalendarModel::setMode(CalendarGrid::Mode mode) {
    if (mode == m_grid.mode())
        return;
    m_grid.setMode(mode);
    renavigate();
}

void CalendarModel::previous() {
    m_grid.previous();
    renavigate();
}

void CalendarModel::next() {
    m_grid.next();
    renavigate();
}

void CalendarModel::goTo(QDate reference) {
    if (!reference.isValid())
        return;
    m_grid.goTo(reference);
    renavigate();
}

void CalendarModel::setToday(QDate today) {
    if (today == m_today)
        return;
    const QModelIndex before = indexOf(m_today);
    m_today = today;
    const QModelIndex after = indexOf(today);
    for (const QModelIndex& cell : {before, after})
        if (cell.isValid())
            emit dataChanged(cell, cell, {TodayRole, Qt::AccessibleTextRole});
}

int CalendarModel::cellOf(const QModelIndex& index) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return -1;
    return index.row() * Columns + index.column();
}

QDate CalendarModel::dateAt(const QModelIndex& index) const {
    const int cell = cellOf(index);
    return cell < 0 ? QDate() : m_days.at(cell);
}

QModelIndex CalendarModel::indexOf(QDate date) const {
    if (!date.isValid() || m_days.isEmpty())
        return {};
    const qint64 cell = m_days.first().daysTo(date);
    if (cell < 0 || cell >= m_days.size())
        return {};
    return index(static_cast<int>(cell / Columns), static_cast<int>(cell % Columns));
}

QList<Todo> CalendarModel::dialogTasks(QDate day) const {
    QList<int> positions;
    if (indexOf(day).isValid()) {
        positions = m_buckets.tasksOn(day);
    } else {
        for (int i = 0; i < m_tasks.size(); ++i)
            if (m_tasks[i].day == day)
                positions.append(i);
    }
    QList<Todo> tasks;
    tasks.reserve(positions.size());
    for (int position : dayDialogOrder(m_tasks, positions))
        tasks.append(m_todos.at(position));
    return tasks;
}

QList<CalendarChip> CalendarModel::chipsOf(int cell) const {
    const QList<int>& positions = m_buckets.tasksOn(cell);
    QList<CalendarChip> chips;
    chips.reserve(positions.size());
    for (int position : positions)
        chips.append(chipAt(position));
    return chips;
}

CalendarChip CalendarModel::chipAt(int position) const {
    const Todo& todo = m_todos.at(position);
    return {todo.id(), todo.text(), todo.priority(), m_tasks.at(position).completed};
}

QString CalendarModel::accessibleText(int cell) const {
    const QDate date = m_days.at(cell);
    QStringList parts;
    parts << QStringLiteral("%1年%2月%3日 %4")
                 .arg(date.year())
                 .arg(date.month())
                 .arg(date.day())
                 .arg(CalendarGrid::weekdayLabel(CalendarGrid::weekdayIndex(date)));
    if (date == m_today)
        parts << QStringLiteral("今天");
    const QString note = m_notes.at(cell).description();
    if (!note.isEmpty())
        parts << note;
    const QList<int>& positions = m_buckets.tasksOn(cell);
    if (positions.isEmpty()) {
        parts << QStringLiteral("没有事务");
    } else {
        QStringList tasks;
        for (int i = 0; i < positions.size() && i < SpokenTasks; ++i) {
            const CalendarChip chip = chipAt(positions[i]);
            QString spoken = chip.text;
            if (chip.completed)
                spoken += QStringLiteral("（已完成）");
            else if (const PriorityLevel& level = priorityLevel(chip.priority); level.badge)
                spoken += QStringLiteral("（%1）").arg(level.label);
            tasks << spoken;
        }
        if (positions.size() > SpokenTasks)
            tasks << QStringLiteral("另有 %1 项").arg(positions.size() - SpokenTasks);
        parts << QStringLiteral("%1 项事务：").arg(positions.size()) + tasks.join(QStringLiteral("；"));
    }
    return parts.join(QStringLiteral("，"));
}

int CalendarModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_days.size()) / Columns;
}

int CalendarModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Columns;
}

QVariant CalendarModel::data(const QModelIndex& index, int role) const {
    const int cell = cellOf(index);
    if (cell < 0)
        return {};
    const QDate date = m_days.at(cell);
    const DayAnnotation& note = m_notes.at(cell);
    switch (role) {
    case Qt::DisplayRole:
        return QString::number(date.day());
    case Qt::AccessibleTextRole:
        return accessibleText(cell);
    case DateRole:
        return date;
    case DayKeyRole:
        return CalendarGrid::dayKey(date);
    case InMonthRole:
        return m_grid.isInMonth(date);
    case TodayRole:
        return date == m_today;
    case DayNoteRole:
        return note.cellText();
    case DayNoteKindRole:
        if (!note.festivals.isEmpty())
            return QVariant::fromValue(NoteKind::Festival);
        if (!note.solarTerm.isEmpty())
            return QVariant::fromValue(NoteKind::SolarTerm);
        if (note.lunar.isValid())
            return QVariant::fromValue(note.lunar.day == 1 ? NoteKind::LunarMonth : NoteKind::LunarDay);
        return QVariant::fromValue(NoteKind::None);
    case HolidayRole:
        return note.holiday.badge();
    case ChipsRole:
        return QVariant::fromValue(chipsOf(cell));
    case TaskCountRole:
        return static_cast<int>(m_buckets.tasksOn(cell).size());
    default:
        return {};
    }
}

QVariant CalendarModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= Columns)
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return CalendarGrid::weekdayLabel(section);
    return {};
}

QHash<int, QByteArray> CalendarModel::roleNames() const {
    QHash<int, QByteArray> names = QAbstractTableModel::roleNames();
    names.insert(DateRole, "date");
    names.insert(DayKeyRole, "dayKey");
    names.insert(InMonthRole, "inMonth");
    names.insert(TodayRole, "today");
    names.insert(DayNoteRole, "dayNote");
    names.insert(DayNoteKindRole, "dayNoteKind");
    names.insert(HolidayRole, "holiday");
    names.insert(ChipsRole, "chips");
    names.insert(TaskCountRole, "taskCount");
    return names;
}

} // namespace mireva
