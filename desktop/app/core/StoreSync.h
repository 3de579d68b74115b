#pragma once

#include <QObject>

#include <optional>

namespace mireva {

// What the shell needs of one store's mirror on the service (tasks now, notes later): a
// sync on request, whether one is under way, changes that wait for the service and when
// the last sync succeeded.
class StoreSync : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~StoreSync() override = default;

    virtual bool isSyncing() const = 0;
    // Brings the store and the service in step now: downloads, merges, uploads what the
    // service lacks (nothing without a token).
    virtual void syncNow() = 0;
    // The main page's start: no request can be under way yet, so a busy flag still set was
    // left by an earlier run, and would hold every upload back.
    virtual void clearLeftoverFlags() = 0;
    // The service reports that its copy changed elsewhere: bring the news in. A whole sync
    // unless the store knows a lighter way.
    virtual void remoteChanged() { syncNow(); }
    // True while this store's own upload runs: the service tells every device of the change,
    // this one too.
    virtual bool isUploading() const { return isSyncing(); }

    // Local changes the service has not confirmed yet.
    virtual bool hasPendingChanges() const { return false; }
    // The last sync failed and waits to be tried again, or the sign-in expired.
    virtual bool isFailing() const { return false; }
    // When the store and the service last agreed (ms since the epoch); none before that.
    virtual std::optional<qint64> lastSuccessMs() const { return std::nullopt; }

signals:
    // Any of the above changed.
    void syncingChanged();
};

} // namespace mireva
