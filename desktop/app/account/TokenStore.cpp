/*
 * Keeps the sign-in token in memory, in a user-only file, or in the system keychain through
 * QtKeychain, with that file as a fallback. Every change goes through TokenStore::change, which
 * skips unchanged values, persists the new one and then emits changed. openTokenStore chooses the
 * store at start. It honours an environment override first; otherwise it reads the keychain,
 * retrying while the read fails. The result decides between a keychain store, moving a file token
 * into the keychain, and a file store. KeychainTokenStore queues its writes so one keychain job
 * runs at a time, and it switches to the file for good after the keychain refuses one.
 */
#include "TokenStore.h"

#include "ServiceLogging.h"
#include "core/Clock.h"
#include "core/StoreKeys.h"

#include <QDir>
#if defined(Q_OS_LINUX) || defined(Q_OS_FREEBSD)
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#endif
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>

#include <qt6keychain/keychain.h>

#include <QCoroSignal>

#include <filesystem>
#include <system_error>

namespace mireva {

void TokenStore::setToken(const QString& token) {
    // An empty token means removal, the same as removeToken.
    change(token.isEmpty() ? std::nullopt : std::optional<QString>(token));
}

void TokenStore::removeToken() {
    change(std::nullopt);
}

void TokenStore::change(std::optional<QString> token) {
    // Two empty optionals compare equal, so removing an absent token neither writes nor signals.
    if (token == m_token)
        return;
    m_token = std::move(token);
    // The store is handed the value before listeners hear of it. For the keychain it is only
    // queued at this point.
    persist(m_token);
    emit changed();
}

MemoryTokenStore::MemoryTokenStore(std::optional<QString> token, QObject* parent)
    : TokenStore(parent) {
    // An empty token is treated like none, and load is skipped.
    if (token && !token->isEmpty())
        load(std::move(token));
}

FileTokenStore::FileTokenStore(QString path, QObject* parent)
    : TokenStore(parent)
    , m_path(std::move(path)) {
    // A missing, unreadable or blank file gives no token.
    load(readFile(m_path));
}

std::optional<QString> FileTokenStore::readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Trimming drops a trailing newline, and a file holding only whitespace counts as empty.
    const QString token = QString::fromUtf8(file.readAll()).trimmed();
    if (token.isEmpty())
        return std::nullopt;
    return token;
}

bool FileTokenStore::writeFile(const QString& path, const std::optional<QString>& token) {
    if (!token) {
        // A file that is already gone counts as removed.
        if (QFile::exists(path) && !QFile::remove(path)) {
            qCWarning(lcSecrets) << "Could not remove the sign-in token file" << path;
            return false;
        }
        return true;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Created user-only before a byte is written, then moved over the old file whole.
    const QString temporary = path + QStringLiteral(".new");
    // NewOnly refuses an existing file, so a leftover .new file from a failed run is removed
    // first.
    QFile::remove(temporary);
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        qCWarning(lcSecrets) << "Could not write the sign-in token file" << path << file.errorString();
        return false;
    }
    const QByteArray bytes = token->toUtf8();
    // A short write or a failed flush counts as failure, and the rename is then skipped.
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    std::error_code error;
    // The rename replaces the old file in one step, so a reader sees either the old token or the
    // new one, never part of it.
    if (written)
        std::filesystem::rename(QFile::encodeName(temporary).toStdString(),
                                QFile::encodeName(path).toStdString(), error);
    // On any failure the temporary file goes and the previous token file is left as it was.
    if (!written || error) {
        QFile::remove(temporary);
        qCWarning(lcSecrets) << "Could not write the sign-in token file" << path;
        return false;
    }
    return true;
}

void FileTokenStore::persist(const std::optional<QString>& token) {
    writeFile(m_path, token);
}

KeychainTokenStore::KeychainTokenStore(std::optional<QString> token, QString fallbackPath, QObject* parent)
    : TokenStore(parent)
    , m_fallbackPath(std::move(fallbackPath)) {
    load(std::move(token));
}

KeychainTokenStore::~KeychainTokenStore() {
    // Runs a local event loop until the queued keychain jobs finish, so a last change is not
    // dropped on destruction.
    waitForWrites();
}

void KeychainTokenStore::waitForWrites() {
    // With nothing queued, writesDone would never come, and the loop would not end.
    if (m_writes.empty())
        return;
    QEventLoop loop;
    connect(this, &KeychainTokenStore::writesDone, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void KeychainTokenStore::persist(const std::optional<QString>& token) {
    // Once the keychain has refused a write, each change goes straight to the file.
    if (m_useFile) {
        FileTokenStore::writeFile(m_fallbackPath, token);
        return;
    }
    m_writes.push_back(token);
    // A job is started only when the queue was empty. Otherwise the running job's finish handler
    // starts the next one. Example: setToken then removeToken queue [token, none], and the delete
    // starts once the write finishes.
    if (m_writes.size() == 1)
        startNextWrite();
}

void KeychainTokenStore::startNextWrite() {
    if (m_writes.empty()) {
        emit writesDone();
        return;
    }
    // The front entry stays queued until its job finishes, so a non-empty queue means a job is
    // running.
    const std::optional<QString> token = m_writes.front();
    QKeychain::Job* job = nullptr;
    if (token) {
        auto* write = new QKeychain::WritePasswordJob(KeychainService, this);
        write->setTextData(*token);
        job = write;
    } else {
        job = new QKeychain::DeletePasswordJob(KeychainService, this);
    }
    job->setAutoDelete(true);
    job->setKey(keys::AuthToken);
    connect(job, &QKeychain::Job::finished, this, [this, token](QKeychain::Job* done) {
        const QKeychain::Error error = done->error();
        // Deleting an entry that is not there is not treated as a refusal.
        if (error != QKeychain::NoError && !(error == QKeychain::EntryNotFound && !token)) {
            qCWarning(lcSecrets) << "The system keychain refused the sign-in token (" << done->errorString()
                                 << "); keeping it in a user-only file from now on";
            m_useFile = true;
            m_writes.clear();
            // Writes the store's current token, the newest value, because the later queued changes
            // were just dropped.
            FileTokenStore::writeFile(m_fallbackPath, this->token());
            emit writesDone();
            return;
        }
        m_writes.pop_front();
        startNextWrite();
    });
    job->start();
}

namespace {

// Whether a keychain could answer at all. QtKeychain reports a missing session bus or a
// missing secret service as an unknown error, the same as a keychain that is there but
// locked or busy; only the latter is worth asking again.
bool keychainReachable() {
#if defined(Q_OS_LINUX) || defined(Q_OS_FREEBSD)
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QStringList services{QStringLiteral("org.freedesktop.secrets"), QStringLiteral("org.kde.kwalletd5"),
                               QStringLiteral("org.kde.kwalletd6")};
    // A service that the bus can start on demand counts as well as one that is already running.
    const QStringList activatable = bus.interface()->activatableServiceNames().value();
    for (const QString& service : services)
        if (bus.interface()->isServiceRegistered(service).value() || activatable.contains(service))
            return true;
    return false;
#else
    // Elsewhere, an unknown error is taken as a keychain that is present but busy, so the read is
    // asked again.
    return true;
#endif
}

} // namespace

QCoro::Task<KeychainRead> readSystemKeychain() {
    auto* job = new QKeychain::ReadPasswordJob(KeychainService);
    // The job must outlive its finished signal so its error and data can be read. It is deleted
    // afterwards.
    job->setAutoDelete(false);
    job->setKey(keys::AuthToken);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    KeychainRead read;
    read.error = job->errorString();
    switch (job->error()) {
    case QKeychain::NoError:
        read.token = job->textData();
        // An empty stored value counts as no token.
        read.result = read.token.isEmpty() ? KeychainRead::Result::NotFound : KeychainRead::Result::Found;
        break;
    case QKeychain::EntryNotFound:
        read.result = KeychainRead::Result::NotFound;
        break;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        read.result = KeychainRead::Result::NoKeychain;
        break;
    default: // locked, access refused, the service did not answer in time, or no keychain at all
        read.result = keychainReachable() ? KeychainRead::Result::Failed : KeychainRead::Result::NoKeychain;
        break;
    }
    job->deleteLater();
    co_return read;
}

namespace {

// What a coroutine waits on for a clock's timer.
class Alarm : public QObject {
    Q_OBJECT
signals:
    void rang();
};

QCoro::Task<> waitOn(Clock* clock, int ms) {
    Alarm alarm;
    // The alarm lives in the coroutine's frame and the timer's callback emits its signal. The
    // co_await then resumes the coroutine after ms milliseconds of this clock.
    clock->singleShot(ms, &alarm, [&alarm] { emit alarm.rang(); });
    co_await qCoro(&alarm, &Alarm::rang);
}

} // namespace

QCoro::Task<std::unique_ptr<TokenStore>> openTokenStore(QString folder, Clock* clock, KeychainReader read) {
    const QString filePath = QDir(folder).filePath(keys::AuthToken);
    // Any value other than "file" or "memory" goes on to the keychain.
    const QString choice = qEnvironmentVariable("MIREVA_TOKEN_STORE");
    if (choice == QLatin1String("file"))
        co_return std::make_unique<FileTokenStore>(filePath);
    if (choice == QLatin1String("memory"))
        co_return std::make_unique<MemoryTokenStore>();

    KeychainRead answer = co_await read();
    // The first read happens before the loop, and attempt counts reads so far. That gives at most
    // KeychainReadAttempts reads, with one wait between each pair.
    for (int attempt = 1; answer.result == KeychainRead::Result::Failed && attempt < KeychainReadAttempts;
         ++attempt) {
        qCInfo(lcSecrets) << "The system keychain did not answer (" << answer.error << "); asking again";
        co_await waitOn(clock, KeychainRetryMs);
        answer = co_await read();
    }
    switch (answer.result) {
    case KeychainRead::Result::Found:
        co_return std::make_unique<KeychainTokenStore>(answer.token, filePath);
    case KeychainRead::Result::NotFound: {
        // A token that an earlier run kept in the file moves into the keychain.
        auto store = std::make_unique<KeychainTokenStore>(std::nullopt, filePath);
        if (const std::optional<QString> fromFile = FileTokenStore::readFile(filePath)) {
            // The token is queued for the keychain and the file is removed at once. If the
            // keychain then refuses that write, the refusal handler writes the token back to the
            // same file.
            store->setToken(*fromFile);
            FileTokenStore::writeFile(filePath, std::nullopt);
        }
        co_return store;
    }
    case KeychainRead::Result::Failed:
        // The token may well be in there: leave it, and whatever file there is, alone.
        qCWarning(lcSecrets) << "The system keychain did not answer (" << answer.error
                             << "); starting signed out";
        // The store starts without a token and writes nothing until the next change.
        co_return std::make_unique<KeychainTokenStore>(std::nullopt, filePath);
    case KeychainRead::Result::NoKeychain:
        break;
    }
    qCWarning(lcSecrets) << "No system keychain (" << answer.error
                         << "); keeping the sign-in token in a user-only file";
    // The NoKeychain case arrives here through the break.
    co_return std::make_unique<FileTokenStore>(filePath);
}

} // namespace mireva

#include "TokenStore.moc"
