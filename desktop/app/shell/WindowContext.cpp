#include "WindowContext.h"

#include "AppStore.h"
#include "SettingsStore.h"
#include "account/AuthStore.h"
#include "account/ServiceClient.h"
#include "account/TokenStore.h"
#include "core/LocalStorage.h"
#include "core/Logging.h"
#include "core/StoreKeys.h"
#include "tasks/TodoStore.h"
#include "tasks/TodoSync.h"

#include <algorithm>
#include <exception>

namespace mireva {

WindowContext::WindowContext(QString label, LocalStorage* storage, Clock* clock, ServiceAccess service,
                             Host* host, QObject* parent)
    : QObject(parent)
    , m_label(std::move(label))
    , m_clock(clock)
    , m_host(host)
    , m_ownTokens(service.tokens ? nullptr : std::make_unique<MemoryTokenStore>())
    , m_service(std::make_unique<ServiceClient>(service.tokens ? service.tokens : m_ownTokens.get(),
                                                service.baseUrl.isEmpty() ? ServiceClient::configuredBaseUrl()
                                                                          : service.baseUrl))
    , m_storage(std::make_unique<StorageView>(storage))
    , m_settings(std::make_unique<SettingsStore>(m_storage.get()))
    , m_app(std::make_unique<AppStore>(m_storage.get()))
    , m_todos(std::make_unique<TodoStore>(m_storage.get(), clock, m_settings.get()))
    , m_auth(std::make_unique<AuthStore>(m_storage.get(), m_service.get()))
    , m_todoSync(std::make_unique<TodoSync>(m_todos.get(), m_service.get(), clock)) {
    registerStore(m_settings.get());
    registerStore(m_app.get());
    registerStore(m_todos.get());
    registerStore(m_auth.get());
    m_auth->setSignedInHook([this] { onSignedIn(); });
    m_auth->setSignedOutHook([this] { onSignedOut(); });
    connect(m_storage.get(), &StorageView::changed, this, &WindowContext::onStorageChanged);
}

WindowContext::WindowContext(QString label, LocalStorage* storage, Clock* clock, Host* host, QObject* parent)
    : WindowContext(std::move(label), storage, clock, ServiceAccess{}, host, parent) {}

WindowContext::~WindowContext() {
    // The stores go first: their timers and hooks may refer to each other and the view.
    m_todoSync.reset();
    m_auth.reset();
    m_todos.reset();
    m_app.reset();
    m_settings.reset();
}

QCoro::Task<> WindowContext::startMainPage() {
    const QPointer<WindowContext> self(this);
    clearSyncFlags();
    co_await m_auth->fetchProfile();
    if (self && m_auth->isLoggedIn())
        syncNow();
}

void WindowContext::clearSyncFlags() {
    m_todos->setSyncing(false);
    m_todos->setFetching(false);
}

void WindowContext::syncNow() {
    m_todos->syncTodos();
}

void WindowContext::onSignedIn() {
    m_todos->fetchTodos();
}

void WindowContext::onSignedOut() {
    m_todos->clearTodos();
}

bool WindowContext::registerStore(PersistedStore* store) {
    const QString key = store->key();
    if (std::find(keys::Stores.begin(), keys::Stores.end(), key) == keys::Stores.end())
        return false;
    m_byKey.insert(key, store);
    return true;
}

void WindowContext::onStorageChanged(const QString& key) {
    // Another window wrote: re-read the matching store. Hydration never writes, so this
    // does not echo back. Anything else ("auth_token", a cleared storage) is ignored.
    const auto it = m_byKey.constFind(key);
    if (key.isNull() || it == m_byKey.constEnd() || !it.value())
        return;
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
