#pragma once

#include "SyncRecord.h"

#include <QHash>
#include <QJsonArray>
#include <QList>

namespace mireva {

// An ordered list of records as a store holds it and as it travels to and from the
// service. Tasks and notes both hand their lists to the synchroniser in this form.
class SyncList {
public:
    SyncList() = default;
    explicit SyncList(QList<SyncRecord> records)
        : m_records(std::move(records)) {}

    // The objects of a JSON array, in order; entries that are not objects are skipped.
    static SyncList fromJson(const QJsonArray& array);
    QJsonArray toJson() const;

    qsizetype size() const { return m_records.size(); }
    bool isEmpty() const { return m_records.isEmpty(); }
    const SyncRecord& at(qsizetype i) const { return m_records.at(i); }
    const QList<SyncRecord>& records() const { return m_records; }
    auto begin() const { return m_records.cbegin(); }
    auto end() const { return m_records.cend(); }

    void append(SyncRecord record);
    void append(QJsonObject json) { append(SyncRecord(std::move(json))); }

    // The position of the first record with id; -1 when there is none.
    qsizetype indexOf(const QString& id) const;
    // The first record with id; null when there is none.
    const SyncRecord* find(const QString& id) const;
    // Some id occurs twice (or a record has none).
    bool hasDuplicateIds() const;

    // The same records in the same order.
    friend bool operator==(const SyncList& a, const SyncList& b) { return a.m_records == b.m_records; }
    // The same records, in any order.
    bool sameRecords(const SyncList& other) const;

private:
    void buildIndex() const;

    QList<SyncRecord> m_records;
    mutable QHash<QString, qsizetype> m_index; // id -> first position, built on first lookup
    mutable bool m_indexed = false;
    mutable bool m_duplicates = false;
};

} // namespace mireva
