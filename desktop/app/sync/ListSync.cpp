/*
 * Wires one list's SyncEngine to the account store, the host and the store. The constructor builds
 * the endpoint and engine over the given storage, forwards engine status as syncingChanged, and
 * maps sign-in, sign-out, session expiry, wake and network return onto engine calls. The remaining
 * members translate engine states into StoreSync's queries.
 */
#include "ListSync.h"

#include "account/AuthStore.h"
#include "core/Host.h"

namespace mireva {

// Declaration order builds m_bases and m_endpoint before m_engine, which keeps pointers to both;
// the engine is also destroyed first.
ListSync::ListSync(ListSyncSetup setup, SyncLocalList* local, ServiceClient* client, AuthStore* auth,
                   StorageView* storage, Clock* clock, Host* host, QObject* parent)
    : StoreSync(parent)
    , m_auth(auth)
    , m_bases(storage)
    , m_endpoint(client, setup.path, std::move(setup.uploads))
    , m_engine(std::make_unique<SyncEngine>(setup.list, std::move(setup.policy), &m_endpoint, local, &m_bases,
                                            clock)) {
    connect(m_engine.get(), &SyncEngine::statusChanged, this, &StoreSync::syncingChanged);
    // m_auth is a QPointer, so an expiry reported after the account store is gone does nothing.
    connect(m_engine.get(), &SyncEngine::signInExpired, this, [this] {
        if (m_auth)
            m_auth->expireSession(SignInExpiredPrompt);
    });
    connect(auth, &AuthStore::signedIn, this, [this] {
        if (const std::optional<QString> user = signedInUser())
            m_engine->start(*user);
    });
    // Only a sign-out by the user goes through signOut; any other cause counts as an ended
    // session.
    connect(auth, &AuthStore::signedOut, this, [this](AuthStore::SignOut how) {
        if (how == AuthStore::SignOut::ByUser)
            m_engine->signOut();
        else
            m_engine->sessionEnded();
    });
    if (host) {
        connect(host, &Host::resumed, this, &ListSync::onResumed);
        connect(host, &Host::networkReturned, this, &ListSync::onResumed);
    }
}

ListSync::~ListSync() = default;

std::optional<QString> ListSync::signedInUser() const {
    if (!m_auth || !m_auth->isLoggedIn() || !m_auth->user())
        return std::nullopt;
    return m_auth->user()->idText();
}

void ListSync::localChanged() {
    m_engine->localChanged();
}

void ListSync::remoteChanged() {
    m_engine->remoteChanged();
}

void ListSync::onResumed() {
    m_engine->resume();
}

bool ListSync::isSyncing() const {
    const SyncEngine::State state = m_engine->state();
    return state == SyncEngine::State::Downloading || state == SyncEngine::State::Uploading;
}

bool ListSync::isUploading() const {
    return m_engine->state() == SyncEngine::State::Uploading;
}

void ListSync::syncNow() {
    const std::optional<QString> user = signedInUser();
    if (!user)
        return;
    // A different user, or an engine that is signed out or whose sign-in expired, needs a fresh
    // start; otherwise the engine just resumes.
    if (m_engine->userId() != user || m_engine->state() == SyncEngine::State::SignedOut ||
        m_engine->state() == SyncEngine::State::SignInExpired)
        m_engine->start(*user);
    else
        m_engine->resume();
}

bool ListSync::hasPendingChanges() const {
    // A change still waiting on the store's timer counts only while the engine is not signed out.
    return m_engine->hasPendingChanges() ||
           (storeHasUploadScheduled() && m_engine->state() != SyncEngine::State::SignedOut);
}

bool ListSync::isFailing() const {
    const SyncEngine::State state = m_engine->state();
    // Both waiting for a retry and an expired sign-in report as failing.
    return state == SyncEngine::State::WaitingToRetry || state == SyncEngine::State::SignInExpired;
}

std::optional<qint64> ListSync::lastSuccessMs() const {
    return m_engine->lastSuccessMs();
}

} // namespace mireva
