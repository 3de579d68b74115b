#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace mireva {

// Accepts connections, keeps each request's head and answers with the bytes of `answer`;
// a connection stays open until the test ends it.
class StreamServer : public QObject {
public:
    StreamServer() {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onRead(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/stream").arg(m_server.serverPort())); }
    // The address without the path, as a service's base URL.
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    // The head of every request received, in order.
    const QList<QByteArray>& requests() const { return m_requests; }
    QTcpSocket* current() const { return m_current; }

    QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n";

    void send(const QByteArray& bytes) {
        m_current->write(bytes);
        m_current->flush();
    }
    void hangUp() { m_current->disconnectFromHost(); }

private:
    void onRead(QTcpSocket* socket) {
        QByteArray& buffer = m_heads[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        m_requests << buffer.left(end + 4);
        buffer.remove(0, end + 4);
        m_current = socket;
        socket->write(answer);
        socket->flush();
        if (!answer.contains("event-stream") || answer.contains("Content-Length"))
            socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_heads;
    QList<QByteArray> m_requests;
    QPointer<QTcpSocket> m_current;
};

} // namespace mireva
