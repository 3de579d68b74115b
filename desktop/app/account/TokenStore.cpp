#include "TokenStore.h"

#include "ServiceLogging.h"
#include "core/StoreKeys.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>

#include <qt6keychain/keychain.h>

#include <QCoroSignal>

#include <filesystem>
#include <system_error>

namespace mireva {

void TokenStore::setToken(const QString& token) {
    change(token.isEmpty() ? std::nullopt : std::optional<QString>(token));
}

void TokenStore::removeToken() {
    change(std::nullopt);
}

void TokenStore::change(std::optional<QString> token) {
    if (token == m_token)
        return;
    m_token = std::move(token);
    persist(m_token);
    emit changed();
}

MemoryTokenStore::MemoryTokenStore(std::optional<QString> token, QObject* parent)
    : TokenStore(parent) {
    if (token && !token->isEmpty())
        load(std::move(token));
}

FileTokenStore::FileTokenStore(QString path, QObject* parent)
    : TokenStore(parent)
    , m_path(std::move(path)) {
    load(readFile(m_path));
}

std::optional<QString> FileTokenStore::readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString token = QString::fromUtf8(file.readAll()).trimmed();
    if (token.isEmpty())
        return std::nullopt;
    return token;
}

bool FileTokenStore::writeFile(const QString& path, const std::optional<QString>& token) {
    if (!token) {
        if (QFile::exists(path) && !QFile::remove(path)) {
            qCWarning(lcSecrets) << "Could not remove the sign-in token file" << path;
            return false;
        }
        return true;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Created user-only before a byte is written, then moved over the old file whole.
    const QString temporary = path + QStringLiteral(".new");
    QFile::remove(temporary);
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        qCWarning(lcSecrets) << "Could not write the sign-in token file" << path << file.errorString();
        return false;
    }
    const QByteArray bytes = token->toUtf8();
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    std::error_code error;
    if (written)
        std::filesystem::rename(QFile::encodeName(temporary).toStdString(),
                                QFile::encodeName(path).toStdString(), error);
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
    waitForWrites();
}

void KeychainTokenStore::waitForWrites() {
    if (m_writes.empty())
        return;
    QEventLoop loop;
    connect(this, &KeychainTokenStore::writesDone, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void KeychainTokenStore::persist(const std::optional<QString>& token) {
    if (m_useFile) {
        FileTokenStore::writeFile(m_fallbackPath, token);
        return;
    }
    m_writes.push_back(token);
    if (m_writes.size() == 1)
        startNextWrite();
}

void KeychainTokenStore::startNextWrite() {
    if (m_writes.empty()) {
        emit writesDone();
        return;
    }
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
        if (error != QKeychain::NoError && !(error == QKeychain::EntryNotFound && !token)) {
            qCWarning(lcSecrets) << "The system keychain refused the sign-in token (" << done->errorString()
                                 << "); keeping it in a user-only file from now on";
            m_useFile = true;
            m_writes.clear();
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

struct KeychainRead {
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QString text;
};

QCoro::Task<KeychainRead> readKeychain() {
    auto* job = new QKeychain::ReadPasswordJob(KeychainService);
    job->setAutoDelete(false);
    job->setKey(keys::AuthToken);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    KeychainRead read{job->error(), job->errorString(), job->textData()};
    job->deleteLater();
    co_return read;
}

} // namespace

QCoro::Task<std::unique_ptr<TokenStore>> openTokenStore(QString folder) {
    const QString filePath = QDir(folder).filePath(keys::AuthToken);
    const QString choice = qEnvironmentVariable("MIREVA_TOKEN_STORE");
    if (choice == QLatin1String("file"))
        co_return std::make_unique<FileTokenStore>(filePath);
    if (choice == QLatin1String("memory"))
        co_return std::make_unique<MemoryTokenStore>();

    const KeychainRead read = co_await readKeychain();
    if (read.error == QKeychain::NoError)
        co_return std::make_unique<KeychainTokenStore>(
            read.text.isEmpty() ? std::nullopt : std::optional<QString>(read.text), filePath);
    if (read.error == QKeychain::EntryNotFound) {
        // A token that an earlier run kept in the file moves into the keychain.
        auto store = std::make_unique<KeychainTokenStore>(std::nullopt, filePath);
        if (const std::optional<QString> fromFile = FileTokenStore::readFile(filePath)) {
            store->setToken(*fromFile);
            FileTokenStore::writeFile(filePath, std::nullopt);
        }
        co_return store;
    }
    qCWarning(lcSecrets) << "No system keychain (" << read.errorString
                         << "); keeping the sign-in token in a user-only file";
    co_return std::make_unique<FileTokenStore>(filePath);
}

} // namespace mireva
