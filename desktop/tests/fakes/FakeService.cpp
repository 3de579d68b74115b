/*
 * Serves HTTP/1.1 on a loopback port that the OS picks. onNewConnection gives each socket its own
 * receive buffer, and onReadyRead cuts complete requests out of that buffer and records them. It
 * then looks up a handler and either answers at once or parks the socket in m_held until
 * releaseHeld runs. Routes, requests and the lookup all share the "METHOD /api/path" key form.
 */
#include "FakeService.h"

#include <QTcpSocket>

namespace mireva {

FakeService::FakeService(QObject* parent)
    : QObject(parent) {
    connect(&m_server, &QTcpServer::newConnection, this, &FakeService::onNewConnection);
    // Port 0 asks the OS for any free port; failing to listen aborts the test process.
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qFatal("FakeService: cannot listen on 127.0.0.1");
}

FakeService::~FakeService() {
    // The sockets would report their disconnection into a half-destroyed object.
    const auto sockets = m_connections.keys();
    m_connections.clear();
    for (QTcpSocket* socket : sockets) {
        socket->disconnect(this);
        delete socket;
    }
}

QString FakeService::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1/api").arg(port());
}

void FakeService::route(const QByteArray& method, const QString& path, Response response) {
    // The fixed response is captured by value and returned unchanged for every matching request.
    route(method, path, [response](const Request&) { return response; });
}

void FakeService::route(const QByteArray& method, const QString& path, Handler handler) {
    // QHash::insert overwrites, which is why a later route for the same key replaces an earlier
    // one.
    m_routes.insert(method + ' ' + QByteArrayLiteral("/api") + path.toUtf8(), std::move(handler));
}

QList<FakeService::Request> FakeService::requests(const QByteArray& method, const QString& path) const {
    QList<Request> out;
    // The target is compared exactly, so a request carrying a query is not returned unless path
    // includes that query.
    const QByteArray target = QByteArrayLiteral("/api") + path.toUtf8();
    for (const Request& r : m_requests)
        if (r.method == method && r.target == target)
            out.append(r);
    return out;
}

void FakeService::releaseHeld() {
    // m_held is emptied before answering. Sockets that were deleted after disconnecting appear as
    // null QPointers and are skipped.
    const auto held = std::exchange(m_held, {});
    for (const auto& [socket, response] : held)
        if (socket)
            answer(socket, response);
}

quint16 FakeService::closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

void FakeService::onNewConnection() {
    // Drains every pending connection, since one signal can stand for several.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        m_connections.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_connections.remove(socket);
            socket->deleteLater();
        });
    }
}

void FakeService::onReadyRead(QTcpSocket* socket) {
    Connection& c = m_connections[socket];
    c.buffer += socket->readAll();
    // TCP can deliver part of a request or several requests at once, so this loop handles each
    // complete one and waits for more data otherwise.
    for (;;) {
        const qsizetype headEnd = c.buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        const QList<QByteArray> lines = c.buffer.left(headEnd).split('\n');
        Request request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                       lines[i].mid(colon + 1).trimmed());
        }
        // A missing Content-Length means an empty body. For example, with the head ending at
        // offset 100 and a length of 20, the buffer needs 124 bytes before the body is taken.
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        if (c.buffer.size() < headEnd + 4 + length)
            return;
        request.body = c.buffer.mid(headEnd + 4, length);
        c.buffer.remove(0, headEnd + 4 + length);
        m_requests.append(request);

        // Routes match the path with or without its query.
        const QByteArray key = request.method + ' ' + request.target;
        auto it = m_routes.constFind(key);
        if (it == m_routes.constEnd())
            it = m_routes.constFind(key.left(key.indexOf('?') < 0 ? key.size() : key.indexOf('?')));
        Response response =
            it != m_routes.constEnd()
                ? it.value()(request)
                : Response{404, QStringLiteral(R"({"message":"接口不存在","error":"接口不存在"})").toUtf8()};
        emit requestRead();
        if (response.hold)
            m_held.append({socket, response});
        else
            answer(socket, response);
    }
}

void FakeService::answer(QTcpSocket* socket, const Response& response) {
    // Content-Length is always sent, so the keep-alive client knows where each body ends.
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
    if (!response.contentType.isEmpty())
        out += "Content-Type: " + response.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    for (const auto& [name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    out += "Connection: keep-alive\r\n\r\n";
    out += response.body;
    socket->write(out);
}

} // namespace mireva
