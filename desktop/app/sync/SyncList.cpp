/*
 * Wraps an ordered QList of records with an id index that is built on the first lookup and kept up
 * to date by append after that. Duplicate and empty ids are flagged rather than rejected.
 * sameRecords compares by id lookup, so order does not matter.
 */
#include "SyncList.h"

namespace mireva {

SyncList SyncList::fromJson(const QJsonArray& array) {
    QList<SyncRecord> records;
    records.reserve(array.size());
    // Entries that are not objects are skipped, so the list can be shorter than the array.
    for (const QJsonValue& value : array)
        if (value.isObject())
            records.append(SyncRecord(value.toObject()));
    return SyncList(std::move(records));
}

QJsonArray SyncList::toJson() const {
    QJsonArray array;
    for (const SyncRecord& record : m_records)
        array.append(record.json());
    return array;
}

void SyncList::append(SyncRecord record) {
    // The index is kept up to date only once it exists; before that, the next lookup builds it
    // from all records.
    if (m_indexed) {
        if (record.id().isEmpty() || m_index.contains(record.id()))
            m_duplicates = true;
        else
            m_index.insert(record.id(), m_records.size());
    }
    m_records.append(std::move(record));
}

void SyncList::buildIndex() const {
    m_index.clear();
    m_index.reserve(m_records.size());
    // Walking backwards lets earlier positions overwrite later ones, so with ids a, b, a the id a
    // maps to 0.
    for (qsizetype i = m_records.size() - 1; i >= 0; --i)
        m_index.insert(m_records.at(i).id(), i); // the first of equal ids is inserted last
    // Fewer index entries than records means some id repeats; an empty id also counts.
    m_duplicates = m_index.size() != m_records.size() || m_index.contains(QString());
    m_indexed = true;
}

qsizetype SyncList::indexOf(const QString& id) const {
    if (!m_indexed)
        buildIndex();
    return m_index.value(id, -1);
}

bool SyncList::hasDuplicateIds() const {
    if (!m_indexed)
        buildIndex();
    return m_duplicates;
}

const SyncRecord* SyncList::find(const QString& id) const {
    const qsizetype i = indexOf(id);
    return i < 0 ? nullptr : &m_records.at(i);
}

bool SyncList::sameRecords(const SyncList& other) const {
    // The sizes must match before each record is looked up by id and compared as JSON.
    if (size() != other.size())
        return false;
    for (const SyncRecord& record : m_records) {
        const SyncRecord* match = other.find(record.id());
        if (!match || !(*match == record))
            return false;
    }
    return true;
}

} // namespace mireva
