#pragma once

#include <QObject>
#include <QPointer>
#include <QSqlDatabase>
#include <QString>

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

// The process-wide key/value storage shared by every window: text keys, text values, in
// an SQLite table kv(key, value). Writes are synchronous. Windows read and write through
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
    void clearFrom(StorageView* writer);
    void announce(StorageView* writer, const QString& key);
    [[noreturn]] void fail(const QString& what);
    void succeeded();
    void attach(StorageView* view);
    void detach(StorageView* view);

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
