/*
 * Keeps a store's state under m_key as a JSON envelope holding "state" and "version". Fields
 * outside m_fields are kept in m_foreignFields and written back unchanged. commit() emits changed
 * and writes; a write that throws StorageError leaves the store unsaved and registered with its
 * StorageView, and the next successful write through that view writes those stores again. Loading
 * is split in two: beginHydration reads and parses, and finishHydration applies the result only if
 * no newer hydration has begun since.
 */
#include "PersistedStore.h"

#include "Json.h"
#include "LocalStorage.h"
#include "Logging.h"

#include <utility>

namespace mireva {

// m_memoryOnly is fixed at construction, from whether a view was given and was available then.
PersistedStore::PersistedStore(QString key, QStringList fields, StorageView* storage, QObject* parent)
    : QObject(parent)
    , m_key(std::move(key))
    , m_fields(std::move(fields))
    , m_storage(storage)
    , m_memoryOnly(!storage || !storage->isAvailable()) {}

PersistedStore::~PersistedStore() = default;

StorageView* PersistedStore::storageView() const {
    return m_storage.data();
}

// The store's own fields override foreign fields that have the same name.
QJsonObject PersistedStore::state() const {
    QJsonObject out = m_foreignFields;
    const QJsonObject own = toState();
    for (auto it = own.begin(); it != own.end(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

// Foreign fields are kept before applyState sees the fields, and the result is written after it.
void PersistedStore::setState(const QJsonObject& fields) {
    keepForeignFields(fields);
    applyState(fields);
    commit();
}

// Foreign fields only accumulate here; a later state without one leaves the old value in place.
void PersistedStore::keepForeignFields(const QJsonObject& fields) {
    for (auto it = fields.begin(); it != fields.end(); ++it)
        if (!m_fields.contains(it.key()))
            m_foreignFields.insert(it.key(), it.value());
}

void PersistedStore::commit() {
    // changed is emitted before writing, so listeners hear of the change even when the write
    // fails.
    emit changed();
    if (!write())
        return;
    // The storage takes writes again: the changes other stores kept in memory go too.
    if (!m_storage)
        return;
    std::vector<QPointer<PersistedStore>> unsaved;
    // The view's list is emptied before the others write; a store is skipped if it has been saved
    // or hydrated since it registered.
    unsaved.swap(m_storage->m_unsaved);
    for (const QPointer<PersistedStore>& store : unsaved)
        if (store && store != this && store->m_unsaved)
            store->write();
}

bool PersistedStore::write() {
    // Without a view, a store that was not memory-only still reaches the throw below and is marked
    // unsaved.
    if (m_memoryOnly && !m_storage)
        return false;
    QByteArray text;
    // Reserves the last text's size plus some room, so a state of similar size does not regrow the
    // buffer.
    text.reserve(m_lastTextSize + 256);
    m_listOffset = -1;
    json::ObjectWriter envelope(text);
    json::ObjectWriter state(envelope.key(u"state"));
    for (auto it = m_foreignFields.begin(); it != m_foreignFields.end(); ++it)
        state.member(it.key(), it.value());
    writeState(state);
    state.finish();
    envelope.member(u"version", Version);
    envelope.finish();
    m_lastTextSize = text.size();
    // The text is split at that offset into head and tail, with records() going between them as a
    // record list. An offset of -1 writes the text whole.
    const qsizetype listAt = std::exchange(m_listOffset, -1);
    try {
        if (!m_storage)
            throw StorageError("storage gone");
        if (listAt >= 0)
            m_storage->setRecordList(m_key, RecordList{text.left(listAt), text.mid(listAt), records()});
        else
            m_storage->setItemUtf8(m_key, text);
    } catch (const StorageError& e) {
        qCWarning(lcStorage) << "Storage write failed; change of" << m_key << "kept in memory:" << e.what();
        setUnsaved(true);
        return false;
    }
    setUnsaved(false);
    return true;
}

// A store registers with the view only when it turns unsaved, not on each failure.
void PersistedStore::setUnsaved(bool unsaved) {
    if (unsaved && !m_unsaved && m_storage)
        m_storage->m_unsaved.push_back(this);
    m_unsaved = unsaved;
}

void PersistedStore::writeState(json::ObjectWriter& writer) const {
    const QJsonObject own = toState();
    for (auto it = own.begin(); it != own.end(); ++it)
        writer.member(it.key(), it.value());
}

std::optional<QJsonObject> PersistedStore::readEnvelope(const QByteArray& text, std::any&) {
    return json::parseObject(text);
}

void PersistedStore::applyPrepared(const std::any&) {}

QList<StoredRecord> PersistedStore::records() const {
    return {};
}

std::any PersistedStore::prepareRecords(const QList<StoredRecord>&) {
    return {};
}

// Each call takes a new sequence number, so an earlier, slower hydration is rejected in
// finishHydration.
PersistedStore::Hydration PersistedStore::beginHydration() {
    Hydration h;
    h.sequence = ++m_hydrationSequence;
    if (!m_storage)
        return h;
    std::optional<QJsonObject> envelope;
    const QLatin1String listField = recordListField();
    // The record-list read is tried only when recordListField() is non-empty; otherwise the key is
    // read as text.
    std::optional<RecordList> list = listField.size() ? m_storage->getRecordList(m_key) : std::nullopt;
    if (list) {
        // The envelope without its list, and the list's records as stored (no parse).
        envelope = json::parseObject(list->head + "[]" + list->tail);
        if (envelope) {
            QJsonObject state = envelope->value(QLatin1String("state")).toObject();
            state.remove(listField);
            envelope->insert(QLatin1String("state"), state);
            h.prepared = prepareRecords(list->records);
        }
    } else {
        const std::optional<QByteArray> text = m_storage->getItemUtf8(m_key);
        if (!text)
            return h;
        envelope = readEnvelope(*text, h.prepared);
    }
    if (!envelope) {
        h.unreadable = true;
        return h;
    }
    const QJsonValue version = envelope->value(QLatin1String("version"));
    // A version that is not a number is accepted. A different numeric one leaves result empty, so
    // the stored state is ignored.
    if (version.isDouble() && version.toDouble() != Version) {
        qCCritical(lcStorage) << "Stored" << m_key << "has version" << version.toDouble()
                              << "and no conversion to" << Version << "exists; ignored";
        return h;
    }
    h.result = envelope->value(QLatin1String("state")).toObject();
    return h;
}

// Returns false for a stale or unreadable hydration. A key that is absent or ignored still returns
// true and emits changed.
bool PersistedStore::finishHydration(const Hydration& hydration) {
    if (hydration.sequence != m_hydrationSequence)
        return false;
    if (hydration.unreadable)
        return false; // the store keeps its state; the next change overwrites the bad text
    if (hydration.result) {
        m_unsaved = false; // the stored state wins over what was kept in memory
        keepForeignFields(*hydration.result);
        applyState(*hydration.result);
        if (hydration.prepared.has_value())
            applyPrepared(hydration.prepared);
    }
    emit changed();
    return true;
}

} // namespace mireva
