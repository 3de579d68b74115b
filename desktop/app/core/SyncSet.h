#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <optional>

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
    // Any of them holds changes the service has not confirmed.
    bool hasPendingChanges() const;
    // Any of them failed and waits to try again.
    bool isFailing() const;
    // The oldest of their last successes: when everything was last in step as far as known.
    std::optional<qint64> lastSuccessMs() const;
    void syncNow();
    void clearLeftoverFlags();

signals:
    void syncingChanged();

private:
    QList<QPointer<StoreSync>> m_syncs;
};

} // namespace mireva
