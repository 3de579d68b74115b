#pragma once

#include "Todo.h"
#include "core/Clock.h"
#include "core/PersistedStore.h"

#include <QHash>
#include <QList>
#include <QPointer>

#include <functional>
#include <optional>

namespace mireva {

class SettingsStore;

// One window's tasks, persisted under "korvix-todo-storage" (the task list as a record list). Every operation
// is a synchronous change that is written at once; operations that change what the service holds schedule an
// upload (syncTodos) 100 ms later, each its own timer; text edits share one 2-second debounce.
class TodoStore final : public PersistedStore {
    Q_OBJECT
public:
    static constexpr int UploadDelayMs = 100;
    static constexpr int TextUploadDelayMs = 2000;
    static constexpr int MaxBatchSpanDays = 30; // end at most this many days after start

    // settings supplies the chosen add sound; it may be null (then "ding").
    TodoStore(StorageView* storage, Clock* clock, const SettingsStore* settings = nullptr,
              QObject* parent = nullptr);
    ~TodoStore() override;

    // The four tasks a store starts with when nothing is stored.
    static QList<Todo> sampleTodos(qint64 nowMs);

    const QList<Todo>& todos() const { return m_todos; }
    std::optional<Todo> todo(const QString& id) const;
    std::optional<QString> selectedTodoId() const { return m_selectedTodoId; }
    QString filter() const { return m_filter; }
    std::optional<Todo> completedTimerTodo() const { return m_completedTimerTodo; }
    bool isSyncing() const { return m_isSyncing; }
    bool isFetching() const { return m_isFetching; }

    // The signed-in user's id, read from storage now.
    std::optional<QString> currentUserId() const;
    bool isReceived(const Todo& todo) const;

    // Returns the new task's id.
    QString addTodo(const QString& text, const std::optional<QString>& dueDate = std::nullopt,
                    const QJsonValue& assigneeId = QJsonValue::Undefined);
    // False (and no change) for a bad range: a date that is not YYYY-MM-DD, start after
    // end, or end more than 30 days after start.
    bool addBatchTodos(const QString& text, const QString& startDate, const QString& endDate,
                       const QJsonValue& assigneeId = QJsonValue::Undefined);
    void toggleTodo(const QString& id);
    void deleteTodo(const QString& id);
    void selectTodo(const std::optional<QString>& id);
    void setFilter(const QString& filter);
    void setCompletedTimerTodo(const std::optional<Todo>& todo);
    void updateTodoText(const QString& id, const QString& text);
    void setTodoDate(const QString& id, const std::optional<QString>& dueDate);
    void setTodoPriority(const QString& id, const QString& priority);
    void setTodoTags(const QString& id, const QStringList& tags);
    void setTodoTimer(const QString& id, int seconds);
    void startTodoTimer(const QString& id);
    void pauseTodoTimer(const QString& id, int remainingSeconds);
    void clearTodoTimer(const QString& id);
    // The SMS reminder as the service now holds it: written here only, never uploaded by
    // itself. The explicit time also turns the reminder on and resets sms_sent.
    void setSmsReminder(const QString& id, bool on);
    void setSmsReminderTime(const QString& id, qint64 atMs);
    void clearTodos();

    // For the service code: whole-list replacement and the flags.
    void setTodos(const QList<Todo>& todos);
    void setSyncing(bool syncing);
    void setFetching(bool fetching);

    // Uploads the list through the sync hook (nothing while no hook is set).
    void syncTodos();
    // Downloads the service's list through the fetch hook (nothing while no hook is set).
    void fetchTodos();

    // A change whose upload timer has not fired yet: the sync does not know of it yet.
    bool hasUploadScheduled() const { return m_uploadsScheduled > 0 || m_textDebounce != Clock::NoTimer; }
    // Hooks wired by the window: the upload, the download, the completion request of a received task,
    // and the sound player (given the chosen sound id).
    void setSyncHook(std::function<void()> hook) { m_syncHook = std::move(hook); }
    void setFetchHook(std::function<void()> hook) { m_fetchHook = std::move(hook); }
    void setReceivedToggleHook(std::function<void(const QString& id)> hook) {
        m_receivedToggleHook = std::move(hook);
    }
    void setSoundHook(std::function<void(const QString& soundId)> hook) { m_soundHook = std::move(hook); }

protected:
    QJsonObject toState() const override;
    void applyState(const QJsonObject& fields) override;
    void writeState(json::ObjectWriter& writer) const override;
    std::optional<QJsonObject> readEnvelope(const QByteArray& text, std::any& prepared) override;
    void applyPrepared(const std::any& prepared) override;
    QLatin1String recordListField() const override;
    QList<StoredRecord> records() const override;
    std::any prepareRecords(const QList<StoredRecord>& records) override;

private:
    class HeldTodos;
    int indexOf(const QString& id) const;
    // Called after every change of which tasks are in the list or where.
    void listReshaped() { m_index.clear(); }
    // Applies fn to the task with id, if any; then writes.
    void changeTodo(const QString& id, const std::function<void(Todo&)>& fn);
    Todo newTodo(qint64 id, qint64 createdAt, const QString& text, const QJsonValue& assigneeId,
                 const std::optional<QString>& assignerId) const;
    void scheduleUpload();
    void playAddSound();

    Clock* m_clock;
    QPointer<const SettingsStore> m_settings;
    std::function<void()> m_syncHook;
    std::function<void()> m_fetchHook;
    std::function<void(const QString&)> m_receivedToggleHook;
    std::function<void(const QString&)> m_soundHook;
    Clock::TimerId m_textDebounce = Clock::NoTimer;
    int m_uploadsScheduled = 0;

    QList<Todo> m_todos;
    // Hash of a task id -> the first place of a task with that hash, built when first asked
    // for after a reshape: reading every task's id for each operation costs more than the
    // write itself. Hashes, not ids, to stay small; a hit is checked against the id.
    mutable QHash<size_t, int> m_index;
    std::optional<QString> m_selectedTodoId;
    QString m_filter = QStringLiteral("all");
    std::optional<Todo> m_completedTimerTodo;
    bool m_isSyncing = false;
    bool m_isFetching = false;
};

} // namespace mireva
