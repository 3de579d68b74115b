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

bool SyncSet::hasPendingChanges() const {
    for (const QPointer<StoreSync>& sync : m_syncs)
        if (sync && sync->hasPendingChanges())
            return true;
    return false;
}

bool SyncSet::isFailing() const {
    for (const QPointer<StoreSync>& sync : m_syncs)
        if (sync && sync->isFailing())
            return true;
    return false;
}

std::optional<qint64> SyncSet::lastSuccessMs() const {
    std::optional<qint64> oldest;
    for (const QPointer<StoreSync>& sync : m_syncs) {
        if (!sync)
            continue;
        const std::optional<qint64> last = sync->lastSuccessMs();
        if (last && (!oldest || *last < *oldest))
            oldest = last;
    }
    return oldest;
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
