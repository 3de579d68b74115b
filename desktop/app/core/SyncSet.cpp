#include "SyncSet.h"

#include "StoreSync.h"

namespace mireva {

void SyncSet::add(StoreSync* sync) {
    m_syncs.append(sync);
    connect(sync, &StoreSync::syncingChanged, this, &SyncSet::syncingChanged);
}

bool SyncSet::isSyncing() const {
    for (const QPointer<StoreSync>& sync : m_syncs)
        if (sync && sync->isSyncing())
            return true;
    return false;
}

void SyncSet::syncNow() {
    for (const QPointer<StoreSync>& sync : m_syncs)
        if (sync)
            sync->syncNow();
}

void SyncSet::clearLeftoverFlags() {
    for (const QPointer<StoreSync>& sync : m_syncs)
        if (sync)
            sync->clearLeftoverFlags();
}

} // namespace mireva
