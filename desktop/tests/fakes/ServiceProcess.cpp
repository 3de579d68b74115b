#include "ServiceProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace mireva {

ServiceProcess::~ServiceProcess() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(10000))
        m_process.kill();
}

bool ServiceProcess::start(const QString& program, QString* error) {
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        *error = probe.errorString();
        return false;
    }
    m_port = probe.serverPort();
    probe.close();
    m_program = program;
    return launch(error);
}

void ServiceProcess::kill() {
    m_process.kill();
    m_process.waitForFinished();
}

bool ServiceProcess::restart(QString* error) {
    return launch(error);
}

bool ServiceProcess::launch(QString* error) {
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(m_program, {"--listen", QStringLiteral("127.0.0.1:%1").arg(m_port), "--database",
                                "sqlite:" + m_dir.filePath("service.sqlite"), "--sms", "dev", "--sms-outbox",
                                m_dir.filePath("outbox.jsonl"), "--wechat", "dev", "--log-level", "warn"});
    if (!m_process.waitForStarted()) {
        *error = m_process.errorString();
        return false;
    }
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        if (socket.waitForConnected(200))
            return true;
        QThread::msleep(50);
    }
    *error = QStringLiteral("mireva-server does not listen");
    return false;
}

QString ServiceProcess::url() const {
    return QStringLiteral("http://127.0.0.1:%1/api").arg(m_port);
}

QString ServiceProcess::codeFor(const QString& phone) const {
    QFile outbox(m_dir.filePath("outbox.jsonl"));
    if (!outbox.open(QIODevice::ReadOnly))
        return {};
    QString code;
    for (const QByteArray& line : outbox.readAll().split('\n')) {
        const QJsonObject message = QJsonDocument::fromJson(line).object();
        if (message.value("phone").toString() == phone && message.value("template").toString() == "code")
            code = message.value("params").toArray().at(0).toString();
    }
    return code;
}

} // namespace mireva
