#pragma once

#include "core/StoreSync.h"

namespace mireva {

// A store's sync whose state the test sets; syncNow() and remoteChanged() are counted.
class FakeStoreSync final : public StoreSync {
    Q_OBJECT
public:
    using StoreSync::StoreSync;

    bool syncing = false;
    bool uploading = false;
    bool pending = false;
    bool failing = false;
    std::optional<qint64> lastSuccess;
    int syncRequests = 0;
    int remoteChanges = 0;

    // Applies a change of the fields above.
    void update() { emit syncingChanged(); }

    bool isSyncing() const override { return syncing; }
    void syncNow() override { ++syncRequests; }
    void remoteChanged() override { ++remoteChanges; }
    bool isUploading() const override { return uploading; }
    void clearLeftoverFlags() override {}
    bool hasPendingChanges() const override { return pending; }
    bool isFailing() const override { return failing; }
    std::optional<qint64> lastSuccessMs() const override { return lastSuccess; }
};

} // namespace mireva
