/*
 * Assembles one window's object graph. It picks or creates the token store, builds the service
 * client, puts a storage view over the shared storage, and creates every store over that view
 * along with their syncs, the team and the day. Stores are registered by key so that a storage
 * change from the other window re-hydrates the matching copy. The destructor tears things down in
 * a fixed order, and the live channel is only created on request.
 */
#include "WindowContext.h"

#include "account/AuthStore.h"
#include "account/ServiceClient.h"
#include "account/TokenStore.h"
#include "core/AppStore.h"
#include "core/LocalStorage.h"
#include "core/Logging.h"
#include "core/SettingsStore.h"
#include "core/StoreKeys.h"
#include "core/SyncSet.h"
#include "core/Today.h"
#include "focus/FocusStore.h"
#include "live/LiveChannel.h"
#include "notes/NoteStore.h"
#include "notes/NoteSync.h"
#include "sound/SoundPlayer.h"
#include "tasks/TodoStore.h"
#include "tasks/TodoSync.h"
#include "team/TeamStore.h"

#include <algorithm>
#include <exception>

namespace mireva {

WindowContext::WindowContext(QString label, LocalStorage* storage, Clock* clock, ServiceAccess service,
                             Host* host, SoundPlayer* sounds, QObject* parent)
    : QObject(parent)
    , m_label(std::move(label))
    , m_clock(clock)
    , m_host(host)
    , m_sounds(sounds)
    , m_ownTokens(service.tokens ? nullptr : std::make_unique<MemoryTokenStore>())
    , m_service(std::make_unique<ServiceClient>(
          service.tokens ? service.tokens : m_ownTokens.get(),
          service.baseUrl.isEmpty() ? ServiceClient::configuredBaseUrl() : service.baseUrl, clock))
    , m_storage(std::make_unique<StorageView>(storage))
    , m_settings(std::make_unique<SettingsStore>(m_storage.get()))
    , m_app(std::make_unique<AppStore>(m_storage.get()))
    , m_todos(std::make_unique<TodoStore>(m_storage.get(), clock, m_settings.get()))
    , m_focus(std::make_unique<FocusStore>(m_storage.get(), clock))
    , m_notes(std::make_unique<NoteStore>(m_storage.get(), clock, m_settings.get(), sounds))
    , m_auth(std::make_unique<AuthStore>(m_storage.get(), m_service.get()))
    , m_todoSync(std::make_unique<TodoSync>(m_todos.get(), m_service.get(), m_auth.get(), clock, host))
    , m_team(std::make_unique<TeamStore>(m_service.get()))
    , m_noteSync(std::make_unique<NoteSync>(m_notes.get(), m_service.get(), m_auth.get(), clock, host))
    , m_syncs(std::make_unique<SyncSet>())
    , m_today(std::make_unique<Today>(clock, host)) {
    // The team is not registered, since it lives in memory only. The result of registerStore is
    // ignored here.
    registerStore(m_settings.get());
    registerStore(m_app.get());
    registerStore(m_todos.get());
    if (sounds)
        m_todos->setSoundHook([sounds](const QString& id) { sounds->play(id); });
    registerStore(m_focus.get());
    registerStore(m_notes.get());
    registerStore(m_auth.get());
    m_syncs->add(m_todoSync.get());
    m_syncs->add(m_noteSync.get());
    // The collaborators belong to the account: a new session starts without them.
    connect(m_auth.get(), &AuthStore::signedOut, m_team.get(), &TeamStore::clearState);
    connect(m_auth.get(), &AuthStore::signedIn, m_team.get(), &TeamStore::clearState);
    // The listener is connected last, once every store is in m_byKey.
    connect(m_storage.get(), &StorageView::changed, this, &WindowContext::onStorageChanged);
}

WindowContext::WindowContext(QString label, LocalStorage* storage, Clock* clock, Host* host,
                             SoundPlayer* sounds, QObject* parent)
    : WindowContext(std::move(label), storage, clock, ServiceAccess{}, host, sounds, parent) {}

WindowContext::~WindowContext() {
    // The stores go first: their timers and hooks may refer to each other and the view.
    m_live.reset();
    m_today.reset();
    m_syncs.reset();
    m_noteSync.reset();
    m_todoSync.reset();
    m_team.reset();
    m_auth.reset();
    m_focus.reset();
    m_notes.reset();
    m_todos.reset();
    m_app.reset();
    m_settings.reset();
}

LiveChannel* WindowContext::startLive() {
    // Later calls return the same channel, so the process keeps a single stream.
    if (!m_live) {
        m_live = std::make_unique<LiveChannel>(m_auth.get(), m_service.get(), m_clock, m_host);
        m_live->addList(LiveChannel::TasksScope, m_todoSync.get());
        m_live->addList(LiveChannel::NotesScope, m_noteSync.get());
    }
    return m_live.get();
}

bool WindowContext::registerStore(PersistedStore* store) {
    const QString key = store->key();
    // Only keys listed in keys::Stores are accepted. A second store under the same key replaces
    // the first in the map.
    if (std::find(keys::Stores.begin(), keys::Stores.end(), key) == keys::Stores.end())
        return false;
    m_byKey.insert(key, store);
    return true;
}

void WindowContext::onStorageChanged(const QString& key) {
    // Another window wrote: re-read the matching store. Hydration never writes, so this
    // does not echo back. Anything else ("auth_token", a cleared storage) is ignored.
    const auto it = m_byKey.constFind(key);
    // A null key stands for a cleared storage. The QPointer turns null if its store has been
    // destroyed.
    if (key.isNull() || it == m_byKey.constEnd() || !it.value())
        return;
    // Exceptions from hydrate are caught and logged so they never leave this slot.
    try {
        it.value()->hydrate();
    } catch (const std::exception& e) {
        qCWarning(lcStorage) << "Storage sync error" << e.what();
    } catch (...) {
        qCWarning(lcStorage) << "Storage sync error"
                             << "unknown exception";
    }
}

} // namespace mireva
