/*
 * Stores three things in a StorageView under text keys: each user's agreed base for a list (an
 * object with etag, agreedAt and records), the id of the user who owns the local list, and each
 * user's parked records as a bare array. Every read fetches the stored text again. base() also
 * remembers the last key, text and parse result, so text that has not changed is not parsed twice.
 * saveBase refreshes that memory with what it wrote. Writes throw StorageError when the storage is
 * gone, and reads then return none.
 */
#include "SyncBaseStore.h"

#include "core/Json.h"
#include "core/LocalStorage.h"
#include "core/Logging.h"

#include <QJsonDocument>

#include <cmath>

namespace mireva {

namespace {

// saveBase writes these member names and base() reads the same ones back.
constexpr QLatin1String Records("records");
constexpr QLatin1String Etag("etag");
constexpr QLatin1String AgreedAt("agreedAt");

// User ids are the service's (digits); the list names are ours.
QString baseKey(const QString& list, const QString& userId) {
    return QStringLiteral("mireva-sync-base/%1/%2").arg(list, userId);
}
QString ownerKey(const QString& list) {
    return QStringLiteral("mireva-sync-owner/%1").arg(list);
}
QString parkedKey(const QString& list, const QString& userId) {
    return QStringLiteral("mireva-sync-parked/%1/%2").arg(list, userId);
}

// Joins each record's own UTF-8 JSON with commas inside brackets, so an empty list gives "[]";
// both bases and parked lists use this text.
QByteArray arrayText(const SyncList& records) {
    QByteArray out = "[";
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (i)
            out += ',';
        out += json::toUtf8(records.at(i).json());
    }
    out += ']';
    return out;
}

} // namespace

SyncBaseStore::SyncBaseStore(StorageView* storage)
    : m_storage(storage) {}

std::optional<SyncBase> SyncBaseStore::base(const QString& list, const QString& userId) const {
    const QString key = baseKey(list, userId);
    // A storage that is gone reads like a missing key.
    const std::optional<QByteArray> text = m_storage ? m_storage->getItemUtf8(key) : std::nullopt;
    if (!text)
        return std::nullopt;
    // Reuses the cache only when the key and the stored text both match; a write from another
    // window changes the text and forces a new parse. Unreadable text is warned about once and
    // then returned from the cache as none.
    if (key == m_cachedKey && *text == m_cachedText)
        return m_cached;
    std::optional<SyncBase> base;
    if (const std::optional<QJsonObject> stored = json::parseObject(*text)) {
        const QJsonValue records = stored->value(Records);
        // Only the records array is required; a missing etag reads as empty and a missing agreedAt
        // as 0, rounded to whole milliseconds.
        if (records.isArray()) {
            base = SyncBase{SyncList::fromJson(records.toArray()), stored->value(Etag).toString(),
                            static_cast<qint64>(std::llround(stored->value(AgreedAt).toDouble()))};
        }
    }
    if (!base)
        qCWarning(lcStorage) << "Unreadable sync base" << key << "ignored";
    m_cachedKey = key;
    m_cachedText = *text;
    m_cached = base;
    return base;
}

void SyncBaseStore::saveBase(const QString& list, const QString& userId, const SyncBase& base) {
    if (!m_storage)
        throw StorageError("storage gone");
    QByteArray text;
    json::ObjectWriter writer(text);
    writer.member(Etag, base.etag);
    writer.member(AgreedAt, base.agreedAt);
    // The records go into the object as the already built text from arrayText.
    writer.key(Records) += arrayText(base.records);
    writer.finish();
    const QString key = baseKey(list, userId);
    m_storage->setItemUtf8(key, text);
    // The cache is set only after setItemUtf8 returns, so a write that throws leaves the cache
    // untouched.
    m_cachedKey = key;
    m_cachedText = text;
    m_cached = base;
}

std::optional<QString> SyncBaseStore::owner(const QString& list) const {
    if (!m_storage)
        return std::nullopt;
    const std::optional<QString> owner = m_storage->getItem(ownerKey(list));
    // An empty stored id counts as no owner.
    if (!owner || owner->isEmpty())
        return std::nullopt;
    return owner;
}

void SyncBaseStore::setOwner(const QString& list, const std::optional<QString>& userId) {
    if (!m_storage)
        throw StorageError("storage gone");
    if (userId)
        m_storage->setItem(ownerKey(list), *userId);
    else
        m_storage->removeItem(ownerKey(list));
}

std::optional<SyncList> SyncBaseStore::parked(const QString& list, const QString& userId) const {
    const std::optional<QByteArray> text =
        m_storage ? m_storage->getItemUtf8(parkedKey(list, userId)) : std::nullopt;
    if (!text)
        return std::nullopt;
    // A parked list is a bare array, not an object; invalid JSON or any non-array is logged and
    // treated as nothing parked. Parked lists are not cached.
    const QJsonDocument document = QJsonDocument::fromJson(*text);
    if (!document.isArray()) {
        qCWarning(lcStorage) << "Unreadable parked list" << parkedKey(list, userId) << "ignored";
        return std::nullopt;
    }
    return SyncList::fromJson(document.array());
}

void SyncBaseStore::park(const QString& list, const QString& userId, const SyncList& records) {
    if (!m_storage)
        throw StorageError("storage gone");
    // Replaces any list parked earlier for this user and list.
    m_storage->setItemUtf8(parkedKey(list, userId), arrayText(records));
}

void SyncBaseStore::unpark(const QString& list, const QString& userId) {
    if (!m_storage)
        throw StorageError("storage gone");
    m_storage->removeItem(parkedKey(list, userId));
}

} // namespace mireva
