#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

namespace mireva {

class AppStore;
class AuthStore;
class Clock;
class FocusStore;
class Host;
class LiveChannel;
class LocalStorage;
class NoteStore;
class NoteSync;
class PersistedStore;
class SettingsStore;
class ServiceClient;
class SoundPlayer;
class StorageView;
class SyncSet;
class TeamStore;
class Today;
class TodoStore;
class TodoSync;
class TokenStore;
class WebFrameLoader;

// The window's way to the service: the process's one token store (shared by both
// windows) and the service's base URL (empty: the configured one).
struct ServiceAccess {
    TokenStore* tokens = nullptr;
    QString baseUrl;
};

// Everything one window ("main" or "widget") owns: its view of the shared storage, its
// copy of every store, the syncs of those stores, its day, and the storage listener that
// keeps the copies in step with the other window. The window's assembly point: AppRoot,
// MainPage and the host use it to hand each view what that view uses.
class WindowContext : public QObject {
    Q_OBJECT
public:
    // storage, clock, service.tokens, host and sounds outlive the context; host may be null
    // (outside the host), sounds too (the window is silent).
    WindowContext(QString label, LocalStorage* storage, Clock* clock, ServiceAccess service,
                  Host* host = nullptr, SoundPlayer* sounds = nullptr, QObject* parent = nullptr);
    // With a private, signed-out token store in memory and the configured base URL (tests
    // of the state layer).
    WindowContext(QString label, LocalStorage* storage, Clock* clock, Host* host = nullptr,
                  SoundPlayer* sounds = nullptr, QObject* parent = nullptr);
    ~WindowContext() override;

    QString label() const { return m_label; }
    Clock* clock() const { return m_clock; }
    Host* host() const { return m_host; }
    // The window's notification sounds; null when the window is silent.
    SoundPlayer* sounds() const { return m_sounds; }
    StorageView* storage() const { return m_storage.get(); }

    AppStore& app() const { return *m_app; }
    SettingsStore& settings() const { return *m_settings; }
    TodoStore& todos() const { return *m_todos; }
    FocusStore& focus() const { return *m_focus; }
    NoteStore& notes() const { return *m_notes; }
    AuthStore& auth() const { return *m_auth; }
    ServiceClient& service() const { return *m_service; }
    TodoSync& todoSync() const { return *m_todoSync; }
    // The collaborators and the own collaboration code (in memory only).
    TeamStore& team() const { return *m_team; }
    NoteSync& noteSync() const { return *m_noteSync; }
    // Every store sync of the window: tasks and notes.
    SyncSet& syncs() const { return *m_syncs; }
    Today& today() const { return *m_today; }
    // Where embedded web frames come from (the process's loader); none: the browser.
    WebFrameLoader* webFrames() const { return m_webFrames; }
    void setWebFrames(WebFrameLoader* webFrames) { m_webFrames = webFrames; }
    // Opens the window's live channel to the service (it follows the sign-in from then on).
    // The main window's app root does this: one stream per process, and the other window
    // sees what it downloads through the shared storage. Null before.
    LiveChannel* startLive();
    LiveChannel* live() const { return m_live.get(); }

    // Puts a store under the listener (for the stores that later parts of the program
    // add: notes, focus, auth). Only the six store keys are accepted; false otherwise.
    bool registerStore(PersistedStore* store);

private:
    void onStorageChanged(const QString& key);

    QString m_label;
    Clock* m_clock;
    Host* m_host;
    WebFrameLoader* m_webFrames = nullptr;
    SoundPlayer* m_sounds;
    std::unique_ptr<TokenStore> m_ownTokens;
    std::unique_ptr<ServiceClient> m_service;
    std::unique_ptr<StorageView> m_storage;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<AppStore> m_app;
    std::unique_ptr<TodoStore> m_todos;
    std::unique_ptr<FocusStore> m_focus;
    std::unique_ptr<NoteStore> m_notes;
    std::unique_ptr<AuthStore> m_auth;
    std::unique_ptr<TodoSync> m_todoSync;
    std::unique_ptr<TeamStore> m_team;
    std::unique_ptr<NoteSync> m_noteSync;
    std::unique_ptr<SyncSet> m_syncs;
    std::unique_ptr<Today> m_today;
    std::unique_ptr<LiveChannel> m_live;
    QHash<QString, QPointer<PersistedStore>> m_byKey;
};

} // namespace mireva
