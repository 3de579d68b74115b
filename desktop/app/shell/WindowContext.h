#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

namespace mireva {

class AppStore;
class Clock;
class Host;
class LocalStorage;
class PersistedStore;
class SettingsStore;
class StorageView;
class TodoStore;

// Everything one window ("main" or "widget") owns: its view of the shared storage, its
// copy of every store, and the storage listener that keeps those copies in step with
// the other window. Passed to the window's views through their constructors.
class WindowContext : public QObject {
    Q_OBJECT
public:
    // storage, clock and host outlive the context; host may be null (outside the host).
    WindowContext(QString label, LocalStorage* storage, Clock* clock, Host* host = nullptr,
                  QObject* parent = nullptr);
    ~WindowContext() override;

    QString label() const { return m_label; }
    Clock* clock() const { return m_clock; }
    Host* host() const { return m_host; }
    StorageView* storage() const { return m_storage.get(); }

    AppStore& app() const { return *m_app; }
    SettingsStore& settings() const { return *m_settings; }
    TodoStore& todos() const { return *m_todos; }

    // Puts a store under the listener (for the stores that later parts of the program
    // add: notes, focus, auth). Only the six store keys are accepted; false otherwise.
    bool registerStore(PersistedStore* store);

private:
    void onStorageChanged(const QString& key);

    QString m_label;
    Clock* m_clock;
    Host* m_host;
    std::unique_ptr<StorageView> m_storage;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<AppStore> m_app;
    std::unique_ptr<TodoStore> m_todos;
    QHash<QString, QPointer<PersistedStore>> m_byKey;
};

} // namespace mireva
