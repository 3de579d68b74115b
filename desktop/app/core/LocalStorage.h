#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSqlDatabase>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace mireva {

class PersistedStore;
class StorageView;

// A storage write that did not happen (disk full, read-only file, ...). Thrown by the
// writing call; the persisted stores catch it (see PersistedStore).
class StorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One record of a value kept as a list (see RecordList): its JSON text, whether that is an
// object, and the object as the writer gave it (empty for a record read from the file, which
// the reader parses from its text when it needs the object).
struct StoredRecord {
    QByteArray text;
    QJsonObject object;
    bool isObject = false;
};

// A value kept as a list of records: the text head + "[" + the records' texts joined by
// "," + "]" + tail. A store with one large list is written this way, so that a change of one
// record writes that record only.
struct RecordList {
    QByteArray head;
    QByteArray tail;
    QList<StoredRecord> records;
};

// The process-wide key/value storage shared by every window: text keys, text values, in
// SQLite. Writes are synchronous. A value is one row of kv(key, value), or, written as a
// record list, a row of kv_list(key, head, tail) and one row per record in
// kv_record(key, slot, ord, value), ordered by ord. Both read back as the same text; a key
// stored whole (as older versions wrote every key) becomes a record list at its first list
// write, in one transaction. Windows read and write through
// their own StorageView; a write made through one view is announced to every other view,
// never to the writer.
//
// Announcements are queued and delivered from the event loop (or by
// deliverNotifications()), after the writing operation has returned, the way a browser
// delivers its storage event. The receiving window re-reads the key when the notification
// arrives, so it always sees the latest value, and a store in the receiving window that
// changes in response never re-enters the writer's operation.
class LocalStorage : public QObject {
    Q_OBJECT
public:
    // Opens (or creates) the SQLite file at path. When that fails the storage is
    // unavailable: reads find nothing and writes throw.
    static std::unique_ptr<LocalStorage> openFile(const QString& path);
    // A private in-memory database, for tests and as a fallback.
    static std::unique_ptr<LocalStorage> inMemory();
    // localstorage.sqlite in the application data folder.
    static QString defaultPath();

    ~LocalStorage() override;

    bool isAvailable() const { return m_available; }
    QString path() const { return m_path; }
    // True from a failed write until a write succeeds again.
    bool isWriteFailing() const { return m_writeFailing; }

    // Direct access, announced to every view (the writer is no window). Values are text;
    // the Utf8 forms pass it as UTF-8 bytes, which spares large values two conversions.
    std::optional<QString> getItem(const QString& key) const;
    std::optional<QByteArray> getItemUtf8(const QString& key) const;
    void setItem(const QString& key, const QString& value) { write(nullptr, key, value.toUtf8()); }
    void setItemUtf8(const QString& key, const QByteArray& value) { write(nullptr, key, value); }
    void removeItem(const QString& key) { write(nullptr, key, std::nullopt); }
    void clear() { clearFrom(nullptr); }
    // The value of key as a record list; none when key is stored whole or not at all. The
    // records' texts (and objects, where the writer gave them) are the ones last written,
    // shared, not copied; records read from the file come as texts.
    std::optional<RecordList> getRecordList(const QString& key) const;
    // Writes key as a record list: only the records that differ from the list last written
    // (and the head and tail when they changed), in one transaction.
    void setRecordList(const QString& key, const RecordList& list) { writeList(nullptr, key, list); }

    // Delivers every queued notification now. The event loop does the same on its own.
    void deliverNotifications();
    int pendingNotifications() const { return static_cast<int>(m_pending.size()); }

signals:
    // A write failed while the one before it had succeeded: once per run of failures, not
    // at every failed write.
    void writeFailed();
    // A write succeeded after writes had failed.
    void writesRecovered();

private:
    friend class StorageView;
    struct Notice {
        QPointer<StorageView> writer;
        QString key; // null after clear()
    };

    explicit LocalStorage(const QString& path);
    void write(StorageView* writer, const QString& key, const std::optional<QByteArray>& utf8);
    void writeList(StorageView* writer, const QString& key, const RecordList& list);
    void clearFrom(StorageView* writer);
    void announce(StorageView* writer, const QString& key);
    [[noreturn]] void fail(const QString& what);
    void succeeded();
    void attach(StorageView* view);
    void detach(StorageView* view);

    // What the file holds for a key kept as a record list, with where each record is.
    struct ListMirror {
        RecordList list;
        std::vector<qint64> slotIds; // row identity in kv_record, per record
        std::vector<qint64> ords;    // sort position, per record
        qint64 nextSlot = 0;
    };
    // The mirror of key, read from the file the first time; null when key is not a list.
    ListMirror* mirror(const QString& key) const;
    void writeWholeList(const QString& key, const RecordList& list, ListMirror& written);
    void writeListChanges(const QString& key, const RecordList& list, ListMirror& mirror);

    // Per key read so far: its mirror, or null when the file holds it whole or not at all.
    mutable std::map<QString, std::unique_ptr<ListMirror>> m_lists;

    QString m_path;
    QString m_connection;
    bool m_available = false;
    bool m_writeFailing = false;
    std::vector<StorageView*> m_views;
    std::vector<Notice> m_pending;
    bool m_deliveryPosted = false;
};

// One window's handle on the shared storage. Reads and writes like LocalStorage and
// emits changed() when another view (or the storage itself) wrote a key.
class StorageView : public QObject {
    Q_OBJECT
public:
    explicit StorageView(LocalStorage* storage, QObject* parent = nullptr);
    ~StorageView() override;

    LocalStorage* storage() const { return m_storage; }
    bool isAvailable() const { return m_storage && m_storage->isAvailable(); }
    bool isWriteFailing() const { return m_storage && m_storage->isWriteFailing(); }

    std::optional<QString> getItem(const QString& key) const;
    std::optional<QByteArray> getItemUtf8(const QString& key) const;
    // These throw StorageError when the write fails.
    void setItem(const QString& key, const QString& value) { setItemUtf8(key, value.toUtf8()); }
    void setItemUtf8(const QString& key, const QByteArray& value);
    void removeItem(const QString& key);
    void clear();
    std::optional<RecordList> getRecordList(const QString& key) const;
    // Throws StorageError when the write fails.
    void setRecordList(const QString& key, const RecordList& list);

signals:
    // Another view wrote key (set or removed it; read it for the value). key is null
    // after the storage was cleared.
    void changed(const QString& key);
    // The storage's writeFailed() and writesRecovered(), for this window.
    void writeFailed();
    void writesRecovered();

private:
    friend class PersistedStore;
    // The stores of this window whose last change is only in memory; the next change
    // written writes them again.
    std::vector<QPointer<PersistedStore>> m_unsaved;
    QPointer<LocalStorage> m_storage;
};

} // namespace mireva
