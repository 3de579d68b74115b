#include "notes/NoteSync.h"

#include "account/AuthStore.h"
#include "notes/NoteStore.h"
#include "notes/NoteSyncList.h"

namespace mireva {

NoteSync::NoteSync(NoteStore* store, ServiceClient* client, AuthStore* auth, Clock* clock, Host* host,
                   QObject* parent)
    : NoteSync(std::make_unique<NoteSyncList>(*store), store, client, auth, clock, host, parent) {}

NoteSync::NoteSync(std::unique_ptr<NoteSyncList> list, NoteStore* store, ServiceClient* client,
                   AuthStore* auth, Clock* clock, Host* host, QObject* parent)
    : ListSync(ListSyncSetup{QStringLiteral("notes"), QStringLiteral("/notes"), NoteSyncList::policy(), {}},
               list.get(), client, auth, store->storageView(), clock, host, parent)
    , m_list(std::move(list))
    , m_store(store) {
    store->setSyncHook([this] { localChanged(); });
    store->setFetchHook([this] { remoteChanged(); });
    connect(&engine(), &SyncEngine::statusChanged, this, &NoteSync::showActivity);
    connect(&engine(), &SyncEngine::conflictCopiesMade, store, &NoteStore::announceConflictCopies);
    // After the sync's own handler has parked what the service never got.
    connect(auth, &AuthStore::signedOut, this, [this](AuthStore::SignOut how) {
        // The notes belong to the user who signed out; a session that merely ended keeps them.
        if (how == AuthStore::SignOut::ByUser && m_store)
            m_store->clearNotes();
    });
}

NoteSync::~NoteSync() {
    if (m_store) {
        m_store->setSyncHook({});
        m_store->setFetchHook({});
    }
}

void NoteSync::clearLeftoverFlags() {
    if (m_store && m_store->isSyncing())
        m_store->setSyncing(false);
}

bool NoteSync::storeHasUploadScheduled() const {
    return m_store && m_store->hasUploadScheduled();
}

// The store's flag is up while a download or an upload is under way, for its readers.
void NoteSync::showActivity() {
    if (!m_store)
        return;
    const SyncEngine::State state = engine().state();
    const bool busy = state == SyncEngine::State::Uploading || state == SyncEngine::State::Downloading;
    if (m_store->isSyncing() != busy)
        m_store->setSyncing(busy);
}

} // namespace mireva
