#pragma once

#include "SyncList.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <optional>

namespace mireva {

class StorageView;

// The list a device and the service last agreed on, with the service's revision of it.
struct SyncBase {
    SyncList records;
    QString etag;        // the revision; empty when the service named none
    qint64 agreedAt = 0; // when the agreement was reached (ms since the epoch)
};

// Keeps, in the shared local storage, per list ("todos", "notes") and per signed-in
// user: the agreed base; the user whose records the local list holds (its owner); and a
// list of changes the service never got, parked when its user signed out or another
// user signed in, until that user signs in again.
//
// Reads go to storage each time, so two windows see each other's writes; a base read
// twice from unchanged text is parsed once. Writes throw StorageError when they fail.
class SyncBaseStore {
public:
    explicit SyncBaseStore(StorageView* storage);

    std::optional<SyncBase> base(const QString& list, const QString& userId) const;
    void saveBase(const QString& list, const QString& userId, const SyncBase& base);

    std::optional<QString> owner(const QString& list) const;
    // None: the local list belongs to no one (after a sign-out).
    void setOwner(const QString& list, const std::optional<QString>& userId);

    std::optional<SyncList> parked(const QString& list, const QString& userId) const;
    void park(const QString& list, const QString& userId, const SyncList& records);
    void unpark(const QString& list, const QString& userId);

private:
    QPointer<StorageView> m_storage;
    // The last base read or written, with its stored text.
    mutable QString m_cachedKey;
    mutable QByteArray m_cachedText;
    mutable std::optional<SyncBase> m_cached;
};

} // namespace mireva
