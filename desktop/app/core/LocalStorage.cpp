/*
 * Keeps text values per key in one SQLite connection with three tables: a value written whole is a
 * row of kv, and a value written as a record list is a kv_list row (head, tail) plus kv_record
 * rows. mirror() reads a list from the file once and caches its records with their slots and ords,
 * so getItemUtf8 rebuilds the list's text from memory and writeListChanges writes only the span
 * that differs from the cached list. A successful write updates or drops the cached mirror and
 * queues a notice. A failed write goes through fail(), which raises writeFailed once per run of
 * failures and throws StorageError. Queued notices reach every attached view except the writer,
 * later, from the event loop.
 */
#include "LocalStorage.h"

#include "AppPaths.h"
#include "Logging.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace mireva {

namespace {

// Gives each instance its own Qt connection name, so two storages (for example a file and an
// in-memory one) never share one connection.
QString nextConnectionName() {
    static quint64 counter = 0;
    return QStringLiteral("mireva-localstorage-%1").arg(++counter);
}

constexpr int PageCacheKib = 256;
// A list read from the file with more records than this returns the heap its reading left.
constexpr qsizetype TrimAfterRecords = 1000;

// Room between two neighbouring records' positions, so that records added between them
// take positions of their own without moving the others.
constexpr qint64 OrdGap = qint64(1) << 20;

// Two byte arrays sharing the same data are equal without comparing bytes. A record carried over
// unchanged from the cached list shares its text with the new list, so most calls in
// writeListChanges end at the pointer check.
bool sameText(const QByteArray& a, const QByteArray& b) {
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

// The record's object is left empty; only the isObject flag and the text are set.
StoredRecord parsedRecord(QByteArray text) {
    StoredRecord record;
    // Checked, not kept: a store reads its records from their texts, and an object per record
    // would cost several times the text.
    record.isObject = QJsonDocument::fromJson(text).isObject();
    record.text = std::move(text);
    return record;
}

// Runs one statement; false on failure.
bool run(QSqlQuery& q, const QString& sql, std::initializer_list<QVariant> values) {
    // Prepares again on each call and binds the values by position in the order given, so one
    // QSqlQuery can run several different statements in turn.
    q.prepare(sql);
    for (const QVariant& v : values)
        q.addBindValue(v);
    return q.exec();
}

// Every value column is NOT NULL, so without this an empty head, tail or record read as a null
// array would make the insert fail.
QByteArray textOf(const QByteArray& bytes) {
    return bytes.isNull() ? QByteArray("") : bytes; // a null QByteArray would bind as SQL NULL
}

} // namespace

// The constructor is private: a file that fails to open still yields an object, which reports
// isAvailable() false.
std::unique_ptr<LocalStorage> LocalStorage::openFile(const QString& path) {
    return std::unique_ptr<LocalStorage>(new LocalStorage(path));
}

std::unique_ptr<LocalStorage> LocalStorage::inMemory() {
    return std::unique_ptr<LocalStorage>(new LocalStorage(QStringLiteral(":memory:")));
}

QString LocalStorage::defaultPath() {
    return QDir(appDataDir()).filePath(QStringLiteral("localstorage.sqlite"));
}

// Opening or creating the tables can fail at several steps; each failure logs and returns with
// m_available still false, so reads find nothing and writes throw.
LocalStorage::LocalStorage(const QString& path)
    : QObject(nullptr)
    , m_path(path)
    , m_connection(nextConnectionName()) {
    // SQLite treats ":memory:" as a private database per connection, with no folder to create and
    // no journal file to switch to WAL.
    const bool inMemory = path == QLatin1String(":memory:");
    if (!inMemory)
        QDir().mkpath(QFileInfo(path).absolutePath()); // SQLite creates the file, not its folder
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(path);
    // With the database unopened, the connection stays registered under m_connection, and the
    // destructor still removes it.
    if (!db.open()) {
        qCWarning(lcStorage) << "Storage unavailable:" << path << db.lastError().text();
        return;
    }
    QSqlQuery q(db);
    // WAL lets a reader (a second program instance, a backup) see the file while we write.
    if (!inMemory && (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !q.next() ||
                      q.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0))
        qCWarning(lcStorage) << "Storage: WAL journal not available for" << path;
    // SQLite's page cache would keep up to 2 MiB of the file after the first read of a long
    // list, which is held in memory anyway; a change touches a few pages only.
    if (!q.exec(QStringLiteral("PRAGMA cache_size=-%1").arg(PageCacheKib)))
        qCWarning(lcStorage) << "Storage: page cache size not set for" << path;
    // slot is a record's fixed identity within its key, and ord is its sort position. Reordering
    // or inserting changes ords and leaves existing slots alone.
    if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS kv(key TEXT PRIMARY KEY, value TEXT NOT NULL)")) ||
        !q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS kv_list(key TEXT PRIMARY KEY, head TEXT NOT NULL, "
                               "tail TEXT NOT NULL)")) ||
        !q.exec(
            QStringLiteral("CREATE TABLE IF NOT EXISTS kv_record(key TEXT NOT NULL, slot INTEGER NOT NULL, "
                           "ord INTEGER NOT NULL, value TEXT NOT NULL, PRIMARY KEY(key, slot))"))) {
        qCWarning(lcStorage) << "Storage unavailable:" << path << q.lastError().text();
        return;
    }
    m_available = true;
}

// The QSqlDatabase handle is scoped so that it is destroyed before removeDatabase; Qt warns when a
// connection is removed while a handle to it still exists.
LocalStorage::~LocalStorage() {
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

// A present but empty value gives a non-null empty string, while an absent key gives nullopt.
// QString::fromUtf8 of a null array would give a null string instead.
std::optional<QString> LocalStorage::getItem(const QString& key) const {
    const std::optional<QByteArray> utf8 = getItemUtf8(key);
    if (!utf8)
        return std::nullopt;
    return utf8->isEmpty() ? QStringLiteral("") : QString::fromUtf8(*utf8);
}

// A kv row is looked for first; only when there is none is the key treated as a possible record
// list, rebuilt from the cached mirror.
std::optional<QByteArray> LocalStorage::getItemUtf8(const QString& key) const {
    if (!m_available)
        return std::nullopt;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.setForwardOnly(true);
    // As bytes: the text's UTF-8 form as stored, with no conversion through UTF-16.
    q.prepare(QStringLiteral("SELECT CAST(value AS BLOB) FROM kv WHERE key = ?"));
    q.addBindValue(key);
    if (!q.exec()) {
        qCWarning(lcStorage) << "Storage read failed:" << key << q.lastError().text();
        return std::nullopt;
    }
    // Each write path deletes the key's other form, so a key has either a kv row or a kv_list row,
    // not both.
    if (q.next())
        return q.value(0).toByteArray();
    const ListMirror* list = mirror(key);
    if (!list)
        return std::nullopt;
    // Joins as head + "[" + records separated by "," + "]" + tail. For example, head
    // {"state":{"items": and records {"a":1} and {"b":2} with tail }} give
    // {"state":{"items":[{"a":1},{"b":2}]}}.
    QByteArray text = list->list.head;
    text += '[';
    for (qsizetype i = 0; i < list->list.records.size(); ++i) {
        if (i)
            text += ',';
        text += list->list.records.at(i).text;
    }
    text += ']';
    text += list->list.tail;
    return text;
}

// The copy returned shares its arrays with the mirror (implicit sharing) until either side changes
// them.
std::optional<RecordList> LocalStorage::getRecordList(const QString& key) const {
    if (!m_available)
        return std::nullopt;
    const ListMirror* list = mirror(key);
    if (!list)
        return std::nullopt;
    return list->list;
}

// A cached entry is returned even when it is null; a null entry records that the key is not a
// list, so the file is queried once per key.
LocalStorage::ListMirror* LocalStorage::mirror(const QString& key) const {
    const auto known = m_lists.find(key);
    if (known != m_lists.end())
        return known->second.get();
    std::unique_ptr<ListMirror> list;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.setForwardOnly(true); // the rows are read once: no copy of them kept by the query
    // Either no row was found or the query failed; the else branch below separates the two by the
    // query's error.
    if (run(q, QStringLiteral("SELECT CAST(head AS BLOB), CAST(tail AS BLOB) FROM kv_list WHERE key = ?"),
            {key}) &&
        q.next()) {
        list = std::make_unique<ListMirror>();
        list->list.head = q.value(0).toByteArray();
        list->list.tail = q.value(1).toByteArray();
        if (!run(q,
                 QStringLiteral(
                     "SELECT slot, ord, CAST(value AS BLOB) FROM kv_record WHERE key = ? ORDER BY ord"),
                 {key})) {
            qCWarning(lcStorage) << "Storage read failed:" << key << q.lastError().text();
            return nullptr; // not remembered: the next read tries again
        }
        while (q.next()) {
            // nextSlot ends one past the highest slot read, so inserted rows never collide with an
            // existing (key, slot). For example, slots 0, 3 and 7 give nextSlot 8.
            const qint64 slot = q.value(0).toLongLong();
            list->slotIds.push_back(slot);
            list->ords.push_back(q.value(1).toLongLong());
            list->list.records.append(parsedRecord(q.value(2).toByteArray()));
            list->nextSlot = std::max(list->nextSlot, slot + 1);
        }
        // The mirror lives as long as the storage, so spare capacity left by the appends is
        // released.
        list->list.records.squeeze();
        list->slotIds.shrink_to_fit();
        list->ords.shrink_to_fit();
    } else if (q.lastError().isValid()) {
        qCWarning(lcStorage) << "Storage read failed:" << key << q.lastError().text();
        return nullptr;
    }
    // The pointer is taken before the move into the map; the heap object itself does not move.
    ListMirror* out = list.get();
    m_lists[key] = std::move(list);
#ifdef __GLIBC__
    // Reading a long list leaves freed blocks between the kept ones; give them back.
    if (out && out->list.records.size() > TrimAfterRecords)
        malloc_trim(0);
#endif
    return out;
}

// The signal is emitted before the throw, so listeners hear of the failure even though the
// caller's operation unwinds. Every call throws; only the first of a run of failures emits.
void LocalStorage::fail(const QString& what) {
    if (!m_writeFailing) {
        m_writeFailing = true;
        emit writeFailed();
    }
    throw StorageError(what.toStdString());
}

// Called after each committed write, so a single success ends the failing run and emits
// writesRecovered once.
void LocalStorage::succeeded() {
    if (m_writeFailing) {
        m_writeFailing = false;
        emit writesRecovered();
    }
}

// A nullopt utf8 removes the key. The transaction is opened only when the key was a list, since
// then up to three statements must succeed together; a plain key takes one statement.
void LocalStorage::write(StorageView* writer, const QString& key, const std::optional<QByteArray>& utf8) {
    if (!m_available)
        fail(QStringLiteral("storage unavailable"));
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    // A key kept as a list is dropped in the same transaction.
    const bool wasList = mirror(key) != nullptr;
    if (wasList && !db.transaction())
        fail(QStringLiteral("writing \"%1\" failed: %2").arg(key, db.lastError().text()));
    // Stops at the first statement that fails and reports false; the error is then read from q.
    const bool done = [&] {
        if (wasList && (!run(q, QStringLiteral("DELETE FROM kv_list WHERE key = ?"), {key}) ||
                        !run(q, QStringLiteral("DELETE FROM kv_record WHERE key = ?"), {key})))
            return false;
        // Bound as bytes and stored as TEXT.
        if (utf8)
            return run(q,
                       QStringLiteral("INSERT INTO kv(key, value) VALUES(?, CAST(? AS TEXT)) "
                                      "ON CONFLICT(key) DO UPDATE SET value = excluded.value"),
                       {key, textOf(*utf8)});
        return run(q, QStringLiteral("DELETE FROM kv WHERE key = ?"), {key});
    }();
    // A failed statement leaves its error on q, and a failed commit leaves it on db; rollback
    // applies only when a transaction was opened.
    if (!done || (wasList && !db.commit())) {
        const QString error = done ? db.lastError().text() : q.lastError().text();
        if (wasList)
            db.rollback();
        fail(QStringLiteral("writing \"%1\" failed: %2").arg(key, error));
    }
    // Stores null rather than erasing the entry, so the next read knows without a query that the
    // key is not a list.
    m_lists[key].reset();
    succeeded();
    announce(writer, key);
}

// Works on a copy of the cached mirror: writeListChanges and writeWholeList change it while
// writing, and if the transaction rolls back, the cached mirror must still match the file.
void LocalStorage::writeList(StorageView* writer, const QString& key, const RecordList& list) {
    if (!m_available)
        fail(QStringLiteral("storage unavailable"));
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    ListMirror* held = mirror(key);
    if (!db.transaction())
        fail(QStringLiteral("writing \"%1\" failed: %2").arg(key, db.lastError().text()));
    ListMirror written;
    try {
        if (held) {
            written = *held;
            writeListChanges(key, list, written);
        } else {
            writeWholeList(key, list, written);
        }
        // A failed commit is thrown into the same handler, so it is rolled back and reported like
        // a failed statement.
        if (!db.commit())
            throw StorageError(db.lastError().text().toStdString());
    } catch (const StorageError& e) {
        db.rollback();
        fail(QStringLiteral("writing \"%1\" failed: %2").arg(key, QString::fromUtf8(e.what())));
    }
    // The mirror is replaced only after the commit, with the copy that now matches the file.
    m_lists[key] = std::make_unique<ListMirror>(std::move(written));
    succeeded();
    announce(writer, key);
}

// Rewrites every row of the list and runs inside the caller's transaction; a failed statement
// throws StorageError out to writeList. The records get slots 0..n-1 and ords spaced OrdGap apart.
// For example, three records get ords 0, 1048576 and 2097152, and nextSlot is 3.
void LocalStorage::writeWholeList(const QString& key, const RecordList& list, ListMirror& written) {
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    const auto check = [&q](bool ok) {
        if (!ok)
            throw StorageError(q.lastError().text().toStdString());
    };
    // The key as older versions stored it (whole, in kv) goes in the same transaction.
    check(run(q, QStringLiteral("DELETE FROM kv WHERE key = ?"), {key}));
    check(run(q, QStringLiteral("DELETE FROM kv_record WHERE key = ?"), {key}));
    check(
        run(q,
            QStringLiteral("INSERT INTO kv_list(key, head, tail) VALUES(?, CAST(? AS TEXT), CAST(? AS TEXT)) "
                           "ON CONFLICT(key) DO UPDATE SET head = excluded.head, tail = excluded.tail"),
            {key, textOf(list.head), textOf(list.tail)}));
    // Prepared once and bound again for each record; this query is not reused for any other
    // statement.
    q.prepare(
        QStringLiteral("INSERT INTO kv_record(key, slot, ord, value) VALUES(?, ?, ?, CAST(? AS TEXT))"));
    // Clears whatever written held, since writeListChanges passes its mirror here when it falls
    // back to a full rewrite.
    written = ListMirror{};
    written.list = list;
    for (qsizetype i = 0; i < list.records.size(); ++i) {
        q.bindValue(0, key);
        q.bindValue(1, i);
        q.bindValue(2, i * OrdGap);
        q.bindValue(3, textOf(list.records.at(i).text));
        check(q.exec());
        written.slotIds.push_back(i);
        written.ords.push_back(i * OrdGap);
    }
    written.nextSlot = list.records.size();
}

// Finds the common start and end of the two lists and writes only the middle. For example, before
// [A,B,D] and after [A,B,C,D] give prefix 2, suffix 1, removed 0 and added 1, so one row is
// inserted between B and D.
void LocalStorage::writeListChanges(const QString& key, const RecordList& list, ListMirror& m) {
    const QList<StoredRecord>& before = m.list.records;
    const QList<StoredRecord>& after = list.records;
    const qsizetype oldCount = before.size();
    const qsizetype newCount = after.size();
    // The records that stayed at the start and at the end; what lies between changed.
    qsizetype prefix = 0;
    while (prefix < oldCount && prefix < newCount && sameText(before.at(prefix).text, after.at(prefix).text))
        ++prefix;
    qsizetype suffix = 0;
    // The suffix bound leaves out what the prefix already matched, so the two never overlap. For
    // example, before [A,A] and after [A] give prefix 1 and suffix 0.
    while (suffix < oldCount - prefix && suffix < newCount - prefix &&
           sameText(before.at(oldCount - 1 - suffix).text, after.at(newCount - 1 - suffix).text))
        ++suffix;
    const qsizetype removed = oldCount - prefix - suffix;
    const qsizetype added = newCount - prefix - suffix;

    // Positions for added records between their neighbours; when there is no room left, the
    // whole list is written again.
    qint64 firstOrd = 0;
    qint64 step = OrdGap;
    // New ords are needed only when rows are inserted; when the counts are equal, the middle is
    // updated in place and keeps its ords.
    if (removed != added && added > 0) {
        const bool hasBefore = prefix > 0;
        const bool hasAfter = suffix > 0;
        // The new records are spread evenly between the kept neighbours. For example, with low 0,
        // high 1048576 and 3 added, step is 262144, and the ords are 262144, 524288 and 786432.
        if (hasBefore && hasAfter) {
            const qint64 low = m.ords[size_t(prefix - 1)];
            const qint64 high = m.ords[size_t(oldCount - suffix)];
            step = (high - low) / (added + 1);
            firstOrd = low + step;
        } else if (hasBefore) {
            // Records appended after the kept start are spaced OrdGap apart after the last kept
            // ord.
            firstOrd = m.ords[size_t(prefix - 1)] + OrdGap;
        } else if (hasAfter) {
            // Records placed before the kept end end one OrdGap below its first ord, which can go
            // negative. For example, first kept ord 0 with 2 added gives -2097152 and -1048576.
            firstOrd = m.ords[size_t(oldCount - suffix)] - added * OrdGap;
        }
        // Only the division between two neighbours can give a step below 1, for example a gap of 2
        // with 3 added. The list is then rewritten with fresh spacing.
        if (step < 1) {
            writeWholeList(key, list, m);
            return;
        }
    }

    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    const auto check = [&q](bool ok) {
        if (!ok)
            throw StorageError(q.lastError().text().toStdString());
    };
    // The head and tail are written only when their texts differ from the cached ones.
    if (!sameText(m.list.head, list.head) || !sameText(m.list.tail, list.tail))
        check(run(
            q,
            QStringLiteral("UPDATE kv_list SET head = CAST(? AS TEXT), tail = CAST(? AS TEXT) WHERE key = ?"),
            {textOf(list.head), textOf(list.tail), key}));
    // The new slot and ord arrays are built as the kept prefix, then the middle as written, then
    // the kept suffix.
    std::vector<qint64> slotIds(m.slotIds.begin(), m.slotIds.begin() + prefix);
    std::vector<qint64> ords(m.ords.begin(), m.ords.begin() + prefix);
    if (removed == added) {
        // Records changed in place keep their rows.
        q.prepare(QStringLiteral("UPDATE kv_record SET value = CAST(? AS TEXT) WHERE key = ? AND slot = ?"));
        for (qsizetype i = 0; i < added; ++i) {
            const size_t at = size_t(prefix + i);
            // Since the counts are equal, the same index refers to the old and the new record in
            // the middle; records that did not change are skipped.
            if (!sameText(before.at(qsizetype(at)).text, after.at(qsizetype(at)).text)) {
                q.bindValue(0, textOf(after.at(qsizetype(at)).text));
                q.bindValue(1, key);
                q.bindValue(2, m.slotIds[at]);
                check(q.exec());
            }
            slotIds.push_back(m.slotIds[at]);
            ords.push_back(m.ords[at]);
        }
    } else {
        // Rows are deleted by slot, not by ord, because the slot is the row's fixed identity.
        q.prepare(QStringLiteral("DELETE FROM kv_record WHERE key = ? AND slot = ?"));
        for (qsizetype i = 0; i < removed; ++i) {
            q.bindValue(0, key);
            q.bindValue(1, m.slotIds[size_t(prefix + i)]);
            check(q.exec());
        }
        q.prepare(
            QStringLiteral("INSERT INTO kv_record(key, slot, ord, value) VALUES(?, ?, ?, CAST(? AS TEXT))"));
        for (qsizetype i = 0; i < added; ++i) {
            // nextSlot only grows, so a slot is not reused within this mirror until a full rewrite
            // resets it.
            const qint64 slot = m.nextSlot++;
            const qint64 ord = firstOrd + i * step;
            q.bindValue(0, key);
            q.bindValue(1, slot);
            q.bindValue(2, ord);
            q.bindValue(3, textOf(after.at(prefix + i).text));
            check(q.exec());
            slotIds.push_back(slot);
            ords.push_back(ord);
        }
    }
    slotIds.insert(slotIds.end(), m.slotIds.end() - suffix, m.slotIds.end());
    ords.insert(ords.end(), m.ords.end() - suffix, m.ords.end());
    m.slotIds = std::move(slotIds);
    m.ords = std::move(ords);
    // The mirror takes the caller's records (shared), so the next diff compares against exactly
    // what was written.
    m.list = list;
}

// All three tables are emptied in one transaction. Afterwards every cached mirror is dropped, and
// a null key is announced.
void LocalStorage::clearFrom(StorageView* writer) {
    if (!m_available)
        fail(QStringLiteral("storage unavailable"));
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    if (!db.transaction() || !q.exec(QStringLiteral("DELETE FROM kv")) ||
        !q.exec(QStringLiteral("DELETE FROM kv_list")) || !q.exec(QStringLiteral("DELETE FROM kv_record")) ||
        !db.commit()) {
        // When q has no error, the failure came from opening the transaction or from the commit.
        const QString error = q.lastError().isValid() ? q.lastError().text() : db.lastError().text();
        db.rollback();
        fail(QStringLiteral("clearing failed: %1").arg(error));
    }
    m_lists.clear();
    succeeded();
    announce(writer, QString());
}

// Posts at most one queued delivery at a time. For example, three writes in a row queue three
// notices, and one delivery sends them in order.
void LocalStorage::announce(StorageView* writer, const QString& key) {
    m_pending.push_back(Notice{writer, key});
    if (!m_deliveryPosted) {
        m_deliveryPosted = true;
        QMetaObject::invokeMethod(this, &LocalStorage::deliverNotifications, Qt::QueuedConnection);
    }
}

void LocalStorage::deliverNotifications() {
    // The flag is cleared and the queue swapped out before anything is emitted. A write made by a
    // receiver therefore posts a fresh delivery and does not lengthen the batch being sent.
    m_deliveryPosted = false;
    // A receiver may write in turn; its notices are queued behind these.
    std::vector<Notice> batch;
    batch.swap(m_pending);
    for (const Notice& notice : batch) {
        const std::vector<StorageView*> views = m_views; // a receiver may create or drop views
        for (StorageView* view : views) {
            // The writer is held by a QPointer; a writer destroyed since, or a direct LocalStorage
            // write with a null writer, skips no view.
            if (view == notice.writer.data())
                continue;
            // A view detached by an earlier receiver during this delivery is skipped.
            if (std::find(m_views.begin(), m_views.end(), view) == m_views.end())
                continue;
            emit view->changed(notice.key);
        }
    }
}

void LocalStorage::attach(StorageView* view) {
    m_views.push_back(view);
}

// Removes every entry equal to view.
void LocalStorage::detach(StorageView* view) {
    m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
}

// A null storage is allowed: reads then give nothing and writes throw StorageError.
StorageView::StorageView(LocalStorage* storage, QObject* parent)
    : QObject(parent)
    , m_storage(storage) {
    if (storage) {
        storage->attach(this);
        connect(storage, &LocalStorage::writeFailed, this, &StorageView::writeFailed);
        connect(storage, &LocalStorage::writesRecovered, this, &StorageView::writesRecovered);
    }
}

// m_storage is a QPointer, so if the storage was destroyed first it is null here and nothing is
// detached.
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

// Beyond the null check, a failed write throws from LocalStorage::fail.
void StorageView::setItemUtf8(const QString& key, const QByteArray& value) {
    if (!m_storage)
        throw StorageError("storage unavailable");
    m_storage->write(this, key, value);
}

std::optional<RecordList> StorageView::getRecordList(const QString& key) const {
    return m_storage ? m_storage->getRecordList(key) : std::nullopt;
}

void StorageView::setRecordList(const QString& key, const RecordList& list) {
    if (!m_storage)
        throw StorageError("storage unavailable");
    m_storage->writeList(this, key, list);
}

void StorageView::removeItem(const QString& key) {
    if (!m_storage)
        throw StorageError("storage unavailable");
    // Passing nullopt makes write() delete the key from whichever form it is stored in.
    m_storage->write(this, key, std::nullopt);
}

void StorageView::clear() {
    if (!m_storage)
        throw StorageError("storage unavailable");
    m_storage->clearFrom(this);
}

} // namespace mireva
