#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

namespace mireva {

class StoreSync;

// Every store sync of one window: the sidebar's busy mark and manual sync, Ctrl+S and the
// main page's start act on all of them at once.
class SyncSet : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // sync outlives the set or is removed with it.
    void add(StoreSync* sync);

    // True while any of them is syncing.
    bool isSyncing() const;
    void syncNow();
    void clearLeftoverFlags();

signals:
    void syncingChanged();

private:
    QList<QPointer<StoreSync>> m_syncs;
};

} // namespace mireva
