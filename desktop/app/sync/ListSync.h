#pragma once

#include "ServiceListEndpoint.h"
#include "SyncBaseStore.h"
#include "SyncEngine.h"
#include "SyncPolicy.h"
#include "core/StoreSync.h"

#include <QPointer>
#include <QString>

#include <memory>

namespace mireva {

class AuthStore;
class Clock;
class Host;
class ServiceClient;
class StorageView;

// What a list synchronised with the service is.
struct ListSyncSetup {
    QString list;      // its name in the local storage's sync keys: "todos", "notes"
    QString path;      // its path on the service: "/todos", "/notes"
    SyncPolicy policy; // its merge rules
    // The records an upload carries; none: all (tasks leave out those another user assigned).
    ServiceListEndpoint::UploadFilter uploads;
};

// Keeps one store's list in step with the service through a SyncEngine, for one window.
//
// To put a store's list under it, a subsystem gives:
// - a ListSyncSetup;
// - a SyncLocalList over its store. Its records() are SyncRecords: the record's whole
//   JSON object (unknown fields kept), its "id" and its change time "updatedAt", which
//   the store stamps (SyncRecord::stamp) on every change the user makes to a record;
//   replaceRecords() puts a merged list into the store without calling localChanged();
// - a call of localChanged() after each local change (after the store's own debounce),
//   and of remoteChanged() when the live channel reports news.
//
// It follows the account store by itself: a sign-in starts the engine for that user, the
// user's sign-out parks what the service never got, an ended session stops requests
// with everything kept, and a 401 on an upload ends the session with the sign-in dialog
// open. The host's wake from sleep and return of the network download and merge again.
// syncNow() starts the engine at a signed-in window's start and downloads, merges and
// uploads on the manual sync.
class ListSync : public StoreSync {
    Q_OBJECT
public:
    // The sign-in dialog's hint after the service refused the session during a sync.
    static inline const QString SignInExpiredPrompt =
        QStringLiteral("登录已过期，请重新登录。未同步的修改仍保留在本机。");

    // Everything given outlives the sync; host may be null (outside the host).
    ListSync(ListSyncSetup setup, SyncLocalList* local, ServiceClient* client, AuthStore* auth,
             StorageView* storage, Clock* clock, Host* host, QObject* parent = nullptr);
    ~ListSync() override;

    void localChanged();
    void remoteChanged() override;

    SyncEngine& engine() { return *m_engine; }
    const SyncEngine& engine() const { return *m_engine; }

    bool isSyncing() const override;
    bool isUploading() const override;
    void syncNow() override;
    void clearLeftoverFlags() override {}
    // What the engine holds, and a change the store has not handed on yet (its upload
    // timer is still running), so that signing out asks about an edit of the last seconds.
    bool hasPendingChanges() const override;
    bool isFailing() const override;
    std::optional<qint64> lastSuccessMs() const override;

protected:
    // Whether the store has a change waiting for its upload timer.
    virtual bool storeHasUploadScheduled() const { return false; }

private:
    std::optional<QString> signedInUser() const;
    void onResumed();

    QPointer<AuthStore> m_auth;
    SyncBaseStore m_bases;
    ServiceListEndpoint m_endpoint;
    std::unique_ptr<SyncEngine> m_engine;
};

} // namespace mireva
