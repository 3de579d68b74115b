#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <any>
#include <optional>

namespace mireva {

class StorageView;
struct StoredRecord;
namespace json {
class ObjectWriter;
}

// Base of the stores whose data fields live in storage under one key, as the envelope
// {"state": {<every data field>}, "version": 0}.
//
// Every change (an operation of the subclass, or setState() from outside) writes the
// envelope synchronously, also when the values did not change. A store with one large list
// keeps it as a record list in storage (LocalStorage::setRecordList): the envelope reads
// back as the same text, and a change writes the records that changed only. This is where a
// failed write stops: the change stays in memory (the store keeps working), the storage
// announces the failure once (writeFailed(), which the main page shows as a notice), and
// the next change written through the window's storage view writes the store again. A
// store without any storage view works in memory only.
//
// Hydration reads the key and merges the stored state shallowly over the current one;
// it never writes. Subclasses call hydrate() at the end of their constructor.
class PersistedStore : public QObject {
    Q_OBJECT
public:
    static constexpr int Version = 0;

    // fields: the names of the subclass's data fields. storage may be null (memory only).
    PersistedStore(QString key, QStringList fields, StorageView* storage, QObject* parent = nullptr);
    ~PersistedStore() override;

    QString key() const { return m_key; }
    bool isMemoryOnly() const { return m_memoryOnly; }
    // False while the last change is only in memory.
    bool isSaved() const { return !m_unsaved; }
    StorageView* storageView() const;

    // Every data field, by name, as stored (plus stored fields this store does not know).
    QJsonObject state() const;
    // Replaces the given top-level fields (others keep their values), then writes.
    void setState(const QJsonObject& fields);

    // A read of the stored state, taken by beginHydration() and applied by
    // finishHydration(); hydrate() does both at once.
    struct Hydration {
        quint64 sequence = 0;
        std::optional<QJsonObject> result; // none: keep the current state
        bool unreadable = false;           // the stored text was not a JSON object
        std::any prepared;                 // a field the store read itself (readEnvelope)
    };
    Hydration beginHydration();
    // Applies the result unless a later hydration has begun since. True when applied.
    bool finishHydration(const Hydration& hydration);
    void hydrate() { finishHydration(beginHydration()); }

signals:
    void changed();

protected:
    // The subclass's data fields.
    virtual QJsonObject toState() const = 0;
    // Replaces the fields present in fields; the others keep their values.
    virtual void applyState(const QJsonObject& fields) = 0;
    // Writes the data fields into the stored text; by default those of toState(). A
    // store may write parts it keeps serialised already.
    virtual void writeState(json::ObjectWriter& writer) const;
    // Reads the stored text into its envelope. A store with one large field may read that
    // field itself, cheaper than a parse (reusing what it holds), leave it out of the
    // returned envelope and hand it on in prepared. By default the whole text is parsed.
    virtual std::optional<QJsonObject> readEnvelope(const QByteArray& text, std::any& prepared);
    // Applies what readEnvelope() prepared, after applyState() of the other fields.
    virtual void applyPrepared(const std::any& prepared);
    // The store's list kept as a record list: writeState() calls markRecordList() where
    // the list's value goes (and writes nothing there), records() gives its elements, and
    // prepareRecords() turns the stored ones into what applyPrepared() applies. A store
    // without such a list does none of this.
    virtual QLatin1String recordListField() const { return {}; }
    void markRecordList(const QByteArray& out) const { m_listOffset = out.size(); }
    virtual QList<StoredRecord> records() const;
    virtual std::any prepareRecords(const QList<StoredRecord>& records);
    // Called by every operation after it set its fields: notifies, then writes.
    void commit();

private:
    void keepForeignFields(const QJsonObject& fields);
    // Writes the envelope; false (and a warning) when the storage refused it.
    bool write();
    void setUnsaved(bool unsaved);

    QString m_key;
    QStringList m_fields;
    QPointer<StorageView> m_storage;
    bool m_memoryOnly = false;
    quint64 m_hydrationSequence = 0;
    QJsonObject m_foreignFields; // stored fields of a newer format, kept and written back
    qsizetype m_lastTextSize = 0;
    mutable qsizetype m_listOffset = -1; // where writeState() put the record list, while writing
    bool m_unsaved = false;
};

} // namespace mireva
