#include "TodoStore.h"

#include "core/Json.h"
#include "core/JsonScan.h"
#include "core/LocalStorage.h"
#include "core/SettingsStore.h"
#include "core/StoreKeys.h"
#include "sync/SyncRecord.h"

#include <QDate>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QSet>

namespace mireva {

namespace {
// Top-level state members, handed to PersistedStore as the fields it persists; the group below
// holds the wire names of task fields.
constexpr QLatin1String Todos("todos");
constexpr QLatin1String SelectedTodoId("selectedTodoId");
constexpr QLatin1String Filter("filter");
constexpr QLatin1String CompletedTimerTodo("completedTimerTodo");
constexpr QLatin1String IsSyncing("isSyncing");
constexpr QLatin1String IsFetching("isFetching");

constexpr QLatin1String Id("id");
constexpr QLatin1String Text("text");
constexpr QLatin1String Completed("completed");
constexpr QLatin1String CreatedAt("createdAt");
constexpr QLatin1String CompletedAt("completedAt");
constexpr QLatin1String DueDate("dueDate");
constexpr QLatin1String Priority("priority");
constexpr QLatin1String Tags("tags");
constexpr QLatin1String AssigneeId("assignee_id");
constexpr QLatin1String AssignerId("assigner_id");
constexpr QLatin1String TimerDuration("timerDuration");
constexpr QLatin1String TimerRemaining("timerRemaining");
constexpr QLatin1String TimerIsRunning("timerIsRunning");
constexpr QLatin1String TimerLastStartedAt("timerLastStartedAt");
constexpr QLatin1String SmsReminder("sms_reminder");
constexpr QLatin1String ReminderOffset("reminder_offset");
constexpr QLatin1String SmsSent("sms_sent");

// A local calendar date written YYYY-MM-DD.
std::optional<QDate> parseDay(const QString& text) {
    // The shape check demands exactly four, two and two digits; fromString then rejects impossible
    // days such as a 30th of February.
    static const QRegularExpression shape(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (!shape.match(text).hasMatch())
        return std::nullopt;
    const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid())
        return std::nullopt;
    return date;
}

bool hasAssignee(const QJsonValue& assigneeId) {
    return !assigneeId.isUndefined() && !assigneeId.isNull();
}

// The smallest integer at or above from whose decimal text is not an id in use. Ids
// taken straight from the clock collide for two adds in one millisecond or an add right
// after a batch, and a collision loses a task when the lists are matched by id.
qint64 freeId(qint64 from, const QSet<QString>& used) {
    // With from 1700000000000 and both 1700000000000 and 1700000000001 in use, the loop returns
    // 1700000000002.
    while (used.contains(QString::number(from)))
        ++from;
    return from;
}
} // namespace

// The clock is dereferenced here, so it must not be null. m_todos is seeded with the samples
// before hydrate, so a store with nothing stored keeps them.
TodoStore::TodoStore(StorageView* storage, Clock* clock, const SettingsStore* settings, QObject* parent)
    : PersistedStore(keys::Todos, {Todos, SelectedTodoId, Filter, CompletedTimerTodo, IsSyncing, IsFetching},
                     storage, parent)
    , m_clock(clock)
    , m_settings(settings)
    , m_todos(sampleTodos(clock->nowMs())) {
    hydrate();
}

TodoStore::~TodoStore() = default;

QList<Todo> TodoStore::sampleTodos(qint64 now) {
    const auto sample = [](const char* id, const QString& text, const char* priority, qint64 createdAt) {
        QJsonObject o{{Id, QLatin1String(id)}, {Text, text}, {Completed, false}, {CreatedAt, createdAt}};
        if (priority)
            o.insert(Priority, QLatin1String(priority));
        return Todo(o);
    };
    return {
        sample("welcome-2",
               QStringLiteral(
                   "☁️ 云端自动同步 — 登录后数据实时备份，多设备无缝切换"),
               "medium", now - 1000),
        sample("welcome-3",
               QStringLiteral(
                   "⏱️ 任务倒计时 — 点击此条打开详情，可设置 5/25/60 分钟倒计时"),
               "low", now - 2000),
        sample("welcome-4", QStringLiteral("📱 短信提醒 — 重要事项到期自动发送短信通知，永不遗忘"), nullptr,
               now - 3000),
        sample("welcome-6", QStringLiteral("✅ 试试点击左侧圆圈完成这条任务吧！（登录后生效）"), nullptr,
               now - 5000),
    };
}

std::optional<Todo> TodoStore::todo(const QString& id) const {
    const int i = indexOf(id);
    if (i < 0)
        return std::nullopt;
    return m_todos.at(i);
}

std::optional<QString> TodoStore::currentUserId() const {
    return mireva::currentUserId(storageView());
}

bool TodoStore::isReceived(const Todo& todo) const {
    // hasAssigner is checked first so unassigned tasks never trigger a storage read for the user
    // id.
    return todo.hasAssigner() && isReceivedTask(todo, currentUserId());
}

QJsonObject TodoStore::toState() const {
    // Every record is parsed into an object here; writeState is the path that streams the stored
    // texts instead.
    QJsonArray todos;
    for (const Todo& t : m_todos)
        todos.append(t.json());
    return QJsonObject{
        {Todos, todos},
        {SelectedTodoId, m_selectedTodoId ? QJsonValue(*m_selectedTodoId) : QJsonValue()},
        {Filter, m_filter},
        {CompletedTimerTodo, m_completedTimerTodo ? QJsonValue(m_completedTimerTodo->json()) : QJsonValue()},
        {IsSyncing, m_isSyncing},
        {IsFetching, m_isFetching},
    };
}

void TodoStore::writeState(json::ObjectWriter& w) const {
    // Only marks the place of the record list; the timer task below goes out as its stored text,
    // with no re-encode, or as null.
    markRecordList(w.key(Todos));
    w.member(SelectedTodoId, m_selectedTodoId ? QJsonValue(*m_selectedTodoId) : QJsonValue());
    w.member(Filter, m_filter);
    w.key(CompletedTimerTodo) += m_completedTimerTodo ? m_completedTimerTodo->jsonText() : QByteArray("null");
    w.member(IsSyncing, m_isSyncing);
    w.member(IsFetching, m_isFetching);
}

// Builds the list read from storage, keeping every Todo this store holds whose record is
// unchanged, with its serialised text: after the other window changed one task, the next
// write re-encodes only that one.
class TodoStore::HeldTodos {
public:
    // Holds a reference to the held list, so it must not outlive it; count only presizes the new
    // list.
    explicit HeldTodos(const QList<Todo>& held, qsizetype count = 0)
        : m_held(held) {
        m_list.reserve(count);
    }

    // A record that is already at its place in the held list (the common case) is
    // recognised by its text alone, without parsing it.
    bool appendIfUnchanged(QByteArrayView recordText) {
        const qsizetype place = m_list.size();
        // Position i of the incoming list is compared with position i of the held list, so an
        // insertion near the front shifts everything after it onto the slower appendNew path.
        if (place >= m_held.size() || m_held.at(place).jsonText() != recordText)
            return false;
        m_list.append(m_held.at(place));
        return true;
    }
    // A record as stored, by its text: a changed one is taken as it is (its text shared
    // with the other window, no parse).
    void append(const StoredRecord& record) {
        // A record that is not an object is dropped, so the new list can be shorter than the
        // stored one.
        if (!record.isObject)
            return; // like a parse of the whole list, other values are skipped
        if (appendIfUnchanged(record.text))
            return;
        appendNew(Todo::fromJsonText(record.text));
    }
    void append(const QJsonObject& record) {
        const Todo todo(record);
        if (appendIfUnchanged(todo.jsonText()))
            return;
        appendNew(todo);
    }
    QList<Todo> take() { return std::move(m_list); }

private:
    // A record not at its place in the held list: the held one with its id and text when
    // there is one (its text stays shared), else the record itself.
    void appendNew(const Todo& todo) {
        // The id map is built only when the first record misses its place. QHash::insert
        // overwrites, so for a duplicated id the last held task wins.
        if (m_byId.isEmpty())
            for (qsizetype i = 0; i < m_held.size(); ++i)
                m_byId.insert(m_held.at(i).id(), i);
        const auto it = m_byId.constFind(todo.id());
        // Matching texts, not only ids, decide reuse: an edited record with a known id is taken as
        // new.
        if (it != m_byId.constEnd() && m_held.at(it.value()).jsonText() == todo.jsonText())
            m_list.append(m_held.at(it.value()));
        else
            m_list.append(todo);
    }

    const QList<Todo>& m_held;
    QList<Todo> m_list;
    QHash<QString, qsizetype> m_byId;
};

std::optional<QJsonObject> TodoStore::readEnvelope(const QByteArray& text, std::any& prepared) {
    // The task list is nearly all of the text; read the rest as JSON and the tasks one
    // by one, parsing only those that differ from the held ones.
    const std::optional<json::CutArray> cut = json::cutMemberArray(text, "state", "todos");
    // Mostly new records (a window's start): one parse of the whole text is cheaper than
    // one per record.
    if (!cut || cut->elements.size() > 2 * m_todos.size() + 16)
        return PersistedStore::readEnvelope(text, prepared);
    // rest is the text with the array cut out, so the envelope parses without its bulk.
    std::optional<QJsonObject> envelope = json::parseObject(cut->rest);
    if (!envelope)
        return PersistedStore::readEnvelope(text, prepared);
    HeldTodos list(m_todos);
    for (const QByteArrayView recordText : cut->elements) {
        if (list.appendIfUnchanged(recordText))
            continue;
        const QByteArray own = recordText.toByteArray(); // not a view into the whole text
        QJsonParseError error;
        const QJsonDocument record = QJsonDocument::fromJson(own, &error);
        // A single malformed record abandons the per-record path, so the base reader's handling of
        // the whole text applies.
        if (error.error != QJsonParseError::NoError)
            return PersistedStore::readEnvelope(text, prepared); // the whole text decides
        // Like a parse of the whole list, other values are skipped.
        list.append(StoredRecord{own, QJsonObject(), record.isObject()});
    }
    // applyPrepared receives this list through the any.
    prepared = list.take();
    return envelope;
}

QLatin1String TodoStore::recordListField() const {
    return Todos;
}

QList<StoredRecord> TodoStore::records() const {
    QList<StoredRecord> out;
    out.reserve(m_todos.size());
    // Held records are always objects, so isObject is set without a check.
    for (const Todo& t : m_todos)
        out.append(StoredRecord{t.jsonText(), QJsonObject(), true});
    return out;
}

std::any TodoStore::prepareRecords(const QList<StoredRecord>& records) {
    HeldTodos list(m_todos, records.size());
    for (const StoredRecord& record : records)
        list.append(record);
    return list.take();
}

void TodoStore::applyPrepared(const std::any& prepared) {
    if (const auto* todos = std::any_cast<QList<Todo>>(&prepared))
        m_todos = *todos;
    listReshaped();
}

void TodoStore::applyState(const QJsonObject& f) {
    const QJsonValue todos = f.value(Todos);
    // A missing or non-array list keeps the current tasks; only the other fields are read.
    if (todos.isArray()) {
        HeldTodos list(m_todos);
        const QJsonArray array = todos.toArray();
        for (const QJsonValue& v : array)
            if (v.isObject())
                list.append(v.toObject());
        m_todos = list.take();
        listReshaped();
    }
    json::read(f, SelectedTodoId, m_selectedTodoId);
    json::read(f, Filter, m_filter);
    const QJsonValue timerTodo = f.value(CompletedTimerTodo);
    // An absent member keeps the current timer task, null clears it, and any other type is
    // ignored.
    if (timerTodo.isObject())
        m_completedTimerTodo = Todo(timerTodo.toObject());
    else if (timerTodo.isNull())
        m_completedTimerTodo.reset();
    json::read(f, IsSyncing, m_isSyncing);
    json::read(f, IsFetching, m_isFetching);
}

int TodoStore::indexOf(const QString& id) const {
    // The index is rebuilt only when empty, which listReshaped guarantees after every reshape; an
    // empty list skips the build.
    if (m_index.isEmpty() && !m_todos.isEmpty()) {
        m_index.reserve(m_todos.size());
        for (int i = int(m_todos.size()) - 1; i >= 0; --i) // the first of equal hashes wins
            m_index.insert(qHash(m_todos.at(i).id()), i);
    }
    const auto it = m_index.constFind(qHash(id));
    if (it == m_index.constEnd())
        return -1;
    if (m_todos.at(it.value()).id() == id)
        return it.value();
    // Reached when the hash entry belongs to another id, since only the first task with each hash
    // is indexed.
    for (int i = 0; i < m_todos.size(); ++i) // two ids with one hash
        if (m_todos.at(i).id() == id)
            return i;
    return -1;
}

// Commits even when the id is unknown. The before copy exists only to tell whether fn changed
// anything.
void TodoStore::changeTodo(const QString& id, const std::function<void(Todo&)>& fn) {
    const int i = indexOf(id);
    if (i >= 0) {
        Todo& todo = m_todos[i];
        const Todo before = todo;
        fn(todo);
        // The change time lets a merge tell which of two edits of this task came later.
        if (!(todo == before))
            todo.set(SyncRecord::ChangeTimeField, m_clock->nowMs());
    }
    commit();
}

Todo TodoStore::newTodo(qint64 id, qint64 createdAt, const QString& text, const QJsonValue& assigneeId,
                        const std::optional<QString>& assignerId) const {
    QJsonObject o{
        {Id, QString::number(id)},         {Text, text},        {Completed, false}, {CreatedAt, createdAt},
        {Priority, QLatin1String("none")}, {Tags, QJsonArray()}};
    SyncRecord::stamp(o, m_clock->nowMs());
    // An assigner is written only alongside an assignee, never alone.
    if (hasAssignee(assigneeId)) {
        o.insert(AssigneeId, assigneeId);
        if (assignerId)
            o.insert(AssignerId, *assignerId);
    }
    return Todo(o);
}

QString TodoStore::addTodo(const QString& text, const std::optional<QString>& dueDate,
                           const QJsonValue& assigneeId) {
    // The user id is read from storage only when the task is assigned.
    const std::optional<QString> assigner = hasAssignee(assigneeId) ? currentUserId() : std::nullopt;
    QSet<QString> used;
    for (const Todo& t : std::as_const(m_todos))
        used.insert(t.id());
    const qint64 now = m_clock->nowMs();
    // The clock time is the starting candidate, pushed past any id already in the list.
    const qint64 id = freeId(now, used);
    Todo todo = newTodo(id, now, text, assigneeId, assigner);
    if (dueDate)
        todo.set(DueDate, *dueDate);
    const QString newId = todo.id();
    // New tasks go to the top of the list.
    m_todos.prepend(todo);
    listReshaped();
    commit();
    playAddSound();
    scheduleUpload();
    return newId;
}

bool TodoStore::addBatchTodos(const QString& text, const QString& startDate, const QString& endDate,
                              const QJsonValue& assigneeId) {
    const std::optional<QDate> start = parseDay(startDate);
    const std::optional<QDate> end = parseDay(endDate);
    // Equal start and end give one task; an end 31 days after the start is refused before anything
    // changes.
    if (!start || !end || *start > *end || start->daysTo(*end) > MaxBatchSpanDays)
        return false;

    const std::optional<QString> assigner = hasAssignee(assigneeId) ? currentUserId() : std::nullopt;
    QSet<QString> used;
    for (const Todo& t : std::as_const(m_todos))
        used.insert(t.id());
    QList<Todo> batch;
    // counter moves one past each id taken, so ids strictly increase even while the clock stands
    // still. With now 1000 and no tasks, the first day gets id 1000 and createdAt 1001, the next
    // id 1001 and createdAt 1002.
    qint64 counter = m_clock->nowMs();
    for (QDate day = *start; day <= *end; day = day.addDays(1)) {
        const qint64 id = freeId(counter, used);
        used.insert(QString::number(id));
        counter = id + 1;
        Todo todo = newTodo(id, counter, text, assigneeId, assigner);
        todo.set(DueDate, day.toString(QStringLiteral("yyyy-MM-dd")));
        batch.append(todo);
    }
    // The batch goes in front of the existing tasks, earliest day first.
    m_todos = batch + m_todos;
    listReshaped();
    commit();
    playAddSound();
    scheduleUpload();
    return true;
}

void TodoStore::toggleTodo(const QString& id) {
    // Whether the task is received is decided before the change and from the stored copy.
    const std::optional<Todo> before = todo(id);
    const bool received = before && isReceived(*before);
    changeTodo(id, [this](Todo& t) {
        const bool completed = !t.completed();
        t.set(Completed, completed);
        if (completed)
            t.set(CompletedAt, m_clock->nowMs());
        else
            t.remove(CompletedAt);
    });
    // A received task's completion is not uploaded with the list; only the hook, if set, hears of
    // it.
    if (received) {
        if (m_receivedToggleHook)
            m_receivedToggleHook(id);
    } else {
        scheduleUpload();
    }
}

void TodoStore::deleteTodo(const QString& id) {
    const int i = indexOf(id);
    // An unknown id still writes and schedules an upload, just as a real deletion does.
    if (i >= 0 && isReceived(m_todos.at(i)))
        return; // another user's assignment: refused silently
    if (i >= 0)
        m_todos.removeAt(i);
    listReshaped();
    // A selection pointing at the deleted task is cleared, so the detail panel has nothing left to
    // show.
    if (m_selectedTodoId == id)
        m_selectedTodoId.reset();
    commit();
    scheduleUpload();
}

void TodoStore::selectTodo(const std::optional<QString>& id) {
    m_selectedTodoId = id;
    commit();
}

void TodoStore::setFilter(const QString& filter) {
    m_filter = filter;
    commit();
}

void TodoStore::setCompletedTimerTodo(const std::optional<Todo>& todo) {
    m_completedTimerTodo = todo;
    commit();
}

void TodoStore::updateTodoText(const QString& id, const QString& text) {
    changeTodo(id, [&](Todo& t) { t.set(Text, text); });
    // Each edit restarts the single debounce timer, so only the edit followed by 2000 ms of quiet
    // leads to a sync.
    m_clock->stop(m_textDebounce);
    m_textDebounce = m_clock->singleShot(TextUploadDelayMs, this, [this] {
        // Cleared before syncing so hasUploadScheduled no longer counts this edit while the upload
        // runs.
        m_textDebounce = Clock::NoTimer;
        syncTodos();
    });
}

void TodoStore::setTodoDate(const QString& id, const std::optional<QString>& dueDate) {
    changeTodo(id, [&](Todo& t) {
        if (dueDate)
            t.set(DueDate, *dueDate);
        else
            t.remove(DueDate);
    });
    scheduleUpload();
}

void TodoStore::setTodoPriority(const QString& id, const QString& priority) {
    changeTodo(id, [&](Todo& t) { t.set(Priority, priority); });
    scheduleUpload();
}

void TodoStore::setTodoTags(const QString& id, const QStringList& tags) {
    changeTodo(id, [&](Todo& t) { t.set(Tags, QJsonArray::fromStringList(tags)); });
    scheduleUpload();
}

// Timer changes are stored and stamped but schedule no upload of their own.
void TodoStore::setTodoTimer(const QString& id, int seconds) {
    changeTodo(id, [&](Todo& t) {
        t.set(TimerDuration, seconds);
        t.set(TimerRemaining, seconds);
        t.set(TimerIsRunning, false);
    });
}

void TodoStore::startTodoTimer(const QString& id) {
    changeTodo(id, [&](Todo& t) {
        t.set(TimerIsRunning, true);
        t.set(TimerLastStartedAt, m_clock->nowMs());
    });
}

void TodoStore::pauseTodoTimer(const QString& id, int remainingSeconds) {
    changeTodo(id, [&](Todo& t) {
        t.set(TimerIsRunning, false);
        t.set(TimerRemaining, remainingSeconds);
    });
}

void TodoStore::clearTodoTimer(const QString& id) {
    changeTodo(id, [&](Todo& t) {
        t.remove(TimerDuration);
        t.remove(TimerRemaining);
        t.remove(TimerLastStartedAt);
        t.set(TimerIsRunning, false);
    });
}

void TodoStore::setSmsReminder(const QString& id, bool on) {
    changeTodo(id, [&](Todo& t) { t.set(SmsReminder, on); });
}

void TodoStore::setSmsReminderTime(const QString& id, qint64 atMs) {
    changeTodo(id, [&](Todo& t) {
        t.set(ReminderOffset, atMs);
        t.set(SmsReminder, true);
        // Resetting sms_sent to 0 lets the new time be reported as not yet sent.
        t.set(SmsSent, 0);
    });
}

// No upload is scheduled and no change time is stamped; the filter is kept.
void TodoStore::clearTodos() {
    m_todos.clear();
    listReshaped();
    m_selectedTodoId.reset();
    commit();
}

// Installed as given, with no change stamps and no upload.
void TodoStore::setTodos(const QList<Todo>& todos) {
    m_todos = todos;
    listReshaped();
    commit();
}

void TodoStore::setSyncing(bool syncing) {
    m_isSyncing = syncing;
    commit();
}

void TodoStore::setFetching(bool fetching) {
    m_isFetching = fetching;
    commit();
}

void TodoStore::syncTodos() {
    if (m_syncHook)
        m_syncHook();
}

void TodoStore::fetchTodos() {
    if (m_fetchHook)
        m_fetchHook();
}

void TodoStore::scheduleUpload() {
    // Each call has its own timer and its own sync, so three quick changes lead to three syncs;
    // the counter keeps hasUploadScheduled true until the last one fires.
    ++m_uploadsScheduled;
    m_clock->singleShot(UploadDelayMs, this, [this] {
        --m_uploadsScheduled;
        syncTodos();
    });
}

void TodoStore::playAddSound() {
    if (m_soundHook)
        m_soundHook(m_settings ? m_settings->notificationSound() : QStringLiteral("ding"));
}

} // namespace mireva
