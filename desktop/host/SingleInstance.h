#pragma once

#include <QLockFile>
#include <QObject>
#include <QStringList>

#include <memory>

class QLocalServer;
class QLocalSocket;

namespace mireva {

// One running instance per application identifier and user; the scope (the data folder)
// lets separate data folders, such as tests' or a portable copy's, run side by side. The first process holds
// a lock file and listens on a local socket; a later one hands its arguments and working directory over and
// is told to exit.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    SingleInstance(const QString& identifier, const QString& scope, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the running instance. Otherwise the arguments were
    // handed to the running one (or could not be: see handOverFailed()).
    bool claim(const QStringList& arguments, const QString& workingDirectory);
    bool handOverFailed() const { return m_handOverFailed; }

    // Lets a new process become the running instance (before a restart).
    void release();

    QString serverName() const { return m_serverName; }

signals:
    void secondLaunch(const QStringList& arguments, const QString& workingDirectory);

private:
    bool handOver(const QStringList& arguments, const QString& workingDirectory);
    void readMessage(QLocalSocket* socket);

    QString m_serverName;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
    bool m_handOverFailed = false;
};

} // namespace mireva
