#pragma once

#include "sync/SyncEndpoint.h"
#include "sync/SyncPolicy.h"

namespace mireva {

class NoteStore;

// The note store as the list synchroniser sees it: its notes as records (in store order) and
// the merged list put back. A merged list is no local change: nothing is uploaded for it.
class NoteSyncList final : public SyncLocalList {
public:
    // store outlives the list.
    explicit NoteSyncList(NoteStore& store)
        : m_store(store) {}

    // How two versions of a note merge: the title and the body are what the user wrote, so a
    // note edited on two devices keeps the other version as a copy whose title is marked; a
    // first sync keeps the notes only this device has.
    static SyncPolicy policy();

    SyncList records() const override;
    void replaceRecords(const SyncList& records) override;

private:
    NoteStore& m_store;
};

} // namespace mireva
