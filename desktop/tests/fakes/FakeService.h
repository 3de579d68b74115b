#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>

#include <functional>
#include <optional>

class QTcpSocket;

namespace mireva {

// A small HTTP/1.1 server on 127.0.0.1 for the answers the real service never gives
// (429 with a body, bodies that are not JSON, an answer held back until released). It
// records every request it reads.
class FakeService : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray target;                     // path and query as sent, e.g. "/api/todos"
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;

        bool hasHeader(const QByteArray& name) const { return headers.contains(name.toLower()); }
        QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    };
    struct Response {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        bool hold = false;                                // kept back until releaseHeld()
        QList<std::pair<QByteArray, QByteArray>> headers; // further headers (name, value)
    };
    using Handler = std::function<Response(const Request&)>;

    explicit FakeService(QObject* parent = nullptr);
    ~FakeService() override;

    quint16 port() const { return m_server.serverPort(); }
    // "http://127.0.0.1:<port>/api"
    QString baseUrl() const;

    // Answers method and path (under /api, query included) with response; later routes
    // for the same request replace earlier ones. Unknown requests get 404.
    void route(const QByteArray& method, const QString& path, Response response);
    void route(const QByteArray& method, const QString& path, Handler handler);

    const QList<Request>& requests() const { return m_requests; }
    // The requests to method and path (under /api).
    QList<Request> requests(const QByteArray& method, const QString& path) const;
    void clearRequests() { m_requests.clear(); }

    int heldCount() const { return static_cast<int>(m_held.size()); }
    void releaseHeld();

    // A loopback port on which nothing listens.
    static quint16 closedPort();

signals:
    void requestRead();

private:
    struct Connection {
        QByteArray buffer;
    };
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Response& response);

    QTcpServer m_server;
    QHash<QByteArray, Handler> m_routes; // "METHOD /path"
    QHash<QTcpSocket*, Connection> m_connections;
    QList<Request> m_requests;
    QList<std::pair<QPointer<QTcpSocket>, Response>> m_held;
};

} // namespace mireva
