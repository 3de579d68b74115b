/*
 * Decides at start whether this process owns the instance for an identifier, scope and user,
 * through a lock file plus a local server of the same name. claim takes the lock and listens, or
 * else hands the arguments to the holder, retrying for up to five seconds. The owner answers each
 * newline-ended JSON message with "ok" and emits secondLaunch.
 */
#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QThread>

namespace mireva {

Q_LOGGING_CATEGORY(lcInstance, "mireva.host.instance")

namespace {

constexpr int handOverTimeoutMs = 5000;

QString userTag() {
    const QString user = qEnvironmentVariable("USER", qEnvironmentVariable("USERNAME"));
    return user.isEmpty() ? QStringLiteral("user") : user;
}

} // namespace

SingleInstance::SingleInstance(const QString& identifier, const QString& scope, QObject* parent)
    : QObject(parent) {
    // Only the first 16 hex digits of the SHA-256 of "scope|user" are kept, giving a name of the
    // form identifier-<16 hex digits> that every launch with that scope and user shares.
    const QByteArray hash =
        QCryptographicHash::hash((scope + QLatin1Char('|') + userTag()).toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(16);
    m_serverName = identifier + QLatin1Char('-') + QString::fromLatin1(hash);
    QString lockDir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (lockDir.isEmpty())
        lockDir = QDir::tempPath();
    m_lock = std::make_unique<QLockFile>(lockDir + QLatin1Char('/') + m_serverName + QStringLiteral(".lock"));
    m_lock->setStaleLockTime(0); // a lock whose process is gone is stale at once
}

SingleInstance::~SingleInstance() {
    release();
}

bool SingleInstance::claim(const QStringList& arguments, const QString& workingDirectory) {
    QElapsedTimer waited;
    waited.start();
    while (true) {
        if (m_lock->tryLock(0)) {
            QLocalServer::removeServer(m_serverName); // a socket file left by a crashed instance
            m_server = new QLocalServer(this);
            m_server->setSocketOptions(QLocalServer::UserAccessOption);
            // A failed listen is only logged: claim still returns true, but later launches cannot
            // connect and give up after the timeout.
            if (!m_server->listen(m_serverName))
                qCWarning(lcInstance) << "cannot listen for later launches:" << m_server->errorString();
            connect(m_server, &QLocalServer::newConnection, this, [this] {
                while (auto* socket = m_server->nextPendingConnection()) {
                    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readMessage(socket); });
                    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
                }
            });
            return true;
        }
        if (handOver(arguments, workingDirectory))
            return false;
        // The holder may still be starting (lock taken, not yet listening): try again shortly.
        if (waited.elapsed() > handOverTimeoutMs) {
            m_handOverFailed = true;
            return false;
        }
        // Polls every 100 ms, blocking the calling thread; a holder that never answers ends the
        // loop after just over five seconds.
        QThread::msleep(100);
    }
}

bool SingleInstance::handOver(const QStringList& arguments, const QString& workingDirectory) {
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(1000))
        return false;
    const QJsonObject message{{QStringLiteral("args"), QJsonArray::fromStringList(arguments)},
                              {QStringLiteral("cwd"), workingDirectory}};
    // One compact line, {"args":[...],"cwd":"..."}, ended by the newline readMessage waits for.
    socket.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
    if (!socket.waitForBytesWritten(1000))
        return false;
    // The running instance answers once it has taken the message.
    return socket.waitForReadyRead(handOverTimeoutMs) && socket.readAll().startsWith("ok");
}

void SingleInstance::readMessage(QLocalSocket* socket) {
    if (!socket->canReadLine())
        return;
    const QJsonObject message = QJsonDocument::fromJson(socket->readLine()).object();
    // The answer goes out before the signal is emitted, so the sending process can exit without
    // waiting for the launch to be handled.
    socket->write("ok\n");
    socket->flush();
    QStringList arguments;
    for (const auto& a : message.value(QStringLiteral("args")).toArray())
        arguments << a.toString();
    emit secondLaunch(arguments, message.value(QStringLiteral("cwd")).toString());
}

void SingleInstance::release() {
    if (m_server) {
        // m_server is reset to null, so a second call, as from the destructor after an explicit
        // release, leaves the server alone.
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    if (m_lock)
        m_lock->unlock();
}

} // namespace mireva
