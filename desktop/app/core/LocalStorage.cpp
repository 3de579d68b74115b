#include "LocalStorage.h"

#include "AppPaths.h"
#include "Logging.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace mireva {

namespace {

QString nextConnectionName() {
    static quint64 counter = 0;
    return QStringLiteral("mireva-localstorage-%1").arg(++counter);
}

} // namespace

std::unique_ptr<LocalStorage> LocalStorage::openFile(const QString& path) {
    return std::unique_ptr<LocalStorage>(new LocalStorage(path));
}

std::unique_ptr<LocalStorage> LocalStorage::inMemory() {
    return std::unique_ptr<LocalStorage>(new LocalStorage(QStringLiteral(":memory:")));
}

QString LocalStorage::defaultPath() {
    return QDir(appDataDir()).filePath(QStringLiteral("localstorage.sqlite"));
}

LocalStorage::LocalStorage(const QString& path)
    : QObject(nullptr)
    , m_path(path)
    , m_connection(nextConnectionName()) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(path);
    if (!db.open()) {
        qCWarning(lcStorage) << "Storage unavailable:" << path << db.lastError().text();
        return;
    }
    QSqlQuery q(db);
    const bool inMemory = path == QLatin1String(":memory:");
    // WAL lets a reader (a second program instance, a backup) see the file while we write.
    if (!inMemory && (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !q.next() ||
                      q.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0))
        qCWarning(lcStorage) << "Storage: WAL journal not available for" << path;
    if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS kv(key TEXT PRIMARY KEY, value TEXT NOT NULL)"))) {
        qCWarning(lcStorage) << "Storage unavailable:" << path << q.lastError().text();
        return;
    }
    m_available = true;
}

LocalStorage::~LocalStorage() {
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

std::optional<QString> LocalStorage::getItem(const QString& key) const {
    const std::optional<QByteArray> utf8 = getItemUtf8(key);
    if (!utf8)
        return std::nullopt;
    return utf8->isEmpty() ? QStringLiteral("") : QString::fromUtf8(*utf8);
}

std::optional<QByteArray> LocalStorage::getItemUtf8(const QString& key) const {
    if (!m_available)
        return std::nullopt;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    // As bytes: the text's UTF-8 form as stored, with no conversion through UTF-16.
    q.prepare(QStringLiteral("SELECT CAST(value AS BLOB) FROM kv WHERE key = ?"));
    q.addBindValue(key);
    if (!q.exec()) {
        qCWarning(lcStorage) << "Storage read failed:" << key << q.lastError().text();
        return std::nullopt;
    }
    if (!q.next())
        return std::nullopt;
    return q.value(0).toByteArray();
}

void LocalStorage::fail(const QString& what) {
    if (!m_writeFailing) {
        m_writeFailing = true;
        emit writeFailed();
    }
    throw StorageError(what.toStdString());
}

void LocalStorage::succeeded() {
    if (m_writeFailing) {
        m_writeFailing = false;
        emit writesRecovered();
    }
}

void LocalStorage::write(StorageView* writer, const QString& key, const std::optional<QByteArray>& utf8) {
    if (!m_available)
        fail(QStringLiteral("storage unavailable"));
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (utf8) {
        // Bound as bytes and stored as TEXT. A null QByteArray would bind as SQL NULL.
        q.prepare(QStringLiteral("INSERT INTO kv(key, value) VALUES(?, CAST(? AS TEXT)) "
                                 "ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
        q.addBindValue(key);
        q.addBindValue(utf8->isNull() ? QByteArray("") : *utf8);
    } else {
        q.prepare(QStringLiteral("DELETE FROM kv WHERE key = ?"));
        q.addBindValue(key);
    }
    if (!q.exec())
        fail(QStringLiteral("writing \"%1\" failed: %2").arg(key, q.lastError().text()));
    succeeded();
    announce(writer, key);
}

void LocalStorage::clearFrom(StorageView* writer) {
    if (!m_available)
        fail(QStringLiteral("storage unavailable"));
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!q.exec(QStringLiteral("DELETE FROM kv")))
        fail(QStringLiteral("clearing failed: %1").arg(q.lastError().text()));
    succeeded();
    announce(writer, QString());
}

void LocalStorage::announce(StorageView* writer, const QString& key) {
    m_pending.push_back(Notice{writer, key});
    if (!m_deliveryPosted) {
        m_deliveryPosted = true;
        QMetaObject::invokeMethod(this, &LocalStorage::deliverNotifications, Qt::QueuedConnection);
    }
}

void LocalStorage::deliverNotifications() {
    m_deliveryPosted = false;
    // A receiver may write in turn; its notices are queued behind these.
    std::vector<Notice> batch;
    batch.swap(m_pending);
    for (const Notice& notice : batch) {
        const std::vector<StorageView*> views = m_views; // a receiver may create or drop views
        for (StorageView* view : views) {
            if (view == notice.writer.data())
                continue;
            if (std::find(m_views.begin(), m_views.end(), view) == m_views.end())
                continue;
            emit view->changed(notice.key);
        }
    }
}

void LocalStorage::attach(StorageView* view) {
    m_views.push_back(view);
}

void LocalStorage::detach(StorageView* view) {
    m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
}

StorageView::StorageView(LocalStorage* storage, QObject* parent)
    : QObject(parent)
    , m_storage(storage) {
    if (storage) {
        storage->attach(this);
        connect(storage, &LocalStorage::writeFailed, this, &StorageView::writeFailed);
        connect(storage, &LocalStorage::writesRecovered, this, &StorageView::writesRecovered);
    }
}

StorageView::~StorageView() {
    if (m_storage)
        m_storage->detach(this);
}

std::optional<QString> StorageView::getItem(const QString& key) const {
    return m_storage ? m_storage->getItem(key) : std::nullopt;
}

std::optional<QByteArray> StorageView::getItemUtf8(const QString& key) const {
    return m_storage ? m_storage->getItemUtf8(key) : std::nullopt;
}

void StorageView::setItemUtf8(const QString& key, const QByteArray& value) {
    if (!m_storage)
        throw StorageError("storage unavailable");
    m_storage->write(this, key, value);
}

void StorageView::removeItem(const QString& key) {
    if (!m_storage)
        throw StorageError("storage unavailable");
    m_storage->write(this, key, std::nullopt);
}

void StorageView::clear() {
    if (!m_storage)
        throw StorageError("storage unavailable");
    m_storage->clearFrom(this);
}

} // namespace mireva
