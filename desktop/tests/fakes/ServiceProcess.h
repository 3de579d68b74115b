#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace mireva {

// The real mireva-server, started for a test on a free loopback port with a temporary
// SQLite database and the dev SMS outbox, stopped with the object.
class ServiceProcess {
public:
    ServiceProcess() = default;
    ~ServiceProcess();

    // Starts program and waits until it listens; false (with error set) when it does not.
    bool start(const QString& program, QString* error);
    // Kills the service outright (SIGKILL): its connections drop without a goodbye.
    void kill();
    // Starts it again on the same port and database.
    bool restart(QString* error);

    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>/api"
    QString url() const;
    // The last code the dev outbox holds for phone.
    QString codeFor(const QString& phone) const;

private:
    bool launch(QString* error);

    QString m_program;
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

} // namespace mireva
