#pragma once

#include <QObject>

namespace mireva {

// What the shell needs of one store's mirror on the service (tasks now, notes later): an
// upload on request and whether one is under way.
class StoreSync : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~StoreSync() override = default;

    virtual bool isSyncing() const = 0;
    // Uploads the store now (nothing without a token).
    virtual void syncNow() = 0;
    // The main page's start: no request can be under way yet, so a busy flag still set was
    // left by an earlier run, and would hold every upload back.
    virtual void clearLeftoverFlags() = 0;

signals:
    void syncingChanged();
};

} // namespace mireva
