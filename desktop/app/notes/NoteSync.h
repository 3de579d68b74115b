#pragma once

#include "sync/ListSync.h"

#include <QPointer>

#include <memory>

namespace mireva {

class AuthStore;
class Clock;
class Host;
class NoteStore;
class NoteSyncList;
class ServiceClient;

// Keeps one window's notes in step with the service: every sync downloads first, merges
// three ways by note id against the list last agreed with the service, and uploads the
// merged list with the agreed revision. Installs itself as the store's upload and download
// hooks; a note edited on two devices keeps the other version as a marked copy, which the
// store announces to its views. The user's sign-out parks what the service never got and
// puts the initial note back; an ended session keeps the notes.
class NoteSync : public ListSync {
    Q_OBJECT
public:
    // Everything given outlives the sync; host may be null.
    NoteSync(NoteStore* store, ServiceClient* client, AuthStore* auth, Clock* clock, Host* host = nullptr,
             QObject* parent = nullptr);
    ~NoteSync() override;

    void clearLeftoverFlags() override;

protected:
    bool storeHasUploadScheduled() const override;

private:
    NoteSync(std::unique_ptr<NoteSyncList> list, NoteStore* store, ServiceClient* client, AuthStore* auth,
             Clock* clock, Host* host, QObject* parent);
    void showActivity();

    std::unique_ptr<NoteSyncList> m_list;
    QPointer<NoteStore> m_store;
};

} // namespace mireva
