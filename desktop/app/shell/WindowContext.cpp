#include "WindowContext.h"

#include "AppStore.h"
#include "SettingsStore.h"
#include "core/LocalStorage.h"
#include "core/Logging.h"
#include "core/StoreKeys.h"
#include "tasks/TodoStore.h"

#include <algorithm>
#include <exception>

namespace mireva {

WindowContext::WindowContext(QString label, LocalStorage* storage, Clock* clock, Host* host, QObject* parent)
    : QObject(parent)
    , m_label(std::move(label))
    , m_clock(clock)
    , m_host(host)
    , m_storage(std::make_unique<StorageView>(storage))
    , m_settings(std::make_unique<SettingsStore>(m_storage.get()))
    , m_app(std::make_unique<AppStore>(m_storage.get()))
    , m_todos(std::make_unique<TodoStore>(m_storage.get(), clock, m_settings.get())) {
    registerStore(m_settings.get());
    registerStore(m_app.get());
    registerStore(m_todos.get());
    connect(m_storage.get(), &StorageView::changed, this, &WindowContext::onStorageChanged);
}

WindowContext::~WindowContext() {
    // The stores go first: their timers and hooks may refer to each other and the view.
    m_todos.reset();
    m_app.reset();
    m_settings.reset();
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
