/*
 * Installs a downloaded package through one of two installers chosen at build time. On Windows the
 * package itself is launched as a detached program, and the result only says whether it started.
 * Elsewhere a CommandPackageInstaller runs pkexec, which runs apt-get install -y followed by the
 * package path. When the process fails to start or ends, it calls done() once. It logs the
 * process's merged output and turns the exit into an empty error, a refusal message or a failure
 * message. systemPackageKind gives the file ending that matches the chosen installer.
 */
#include "PackageInstaller.h"

#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>

namespace mireva {

// The same category name as lcUpdate in UpdateService.cpp, so installer and update messages log
// under one name.
Q_LOGGING_CATEGORY(lcInstaller, "mireva.host.update")

namespace {

// pkexec's answers when the user refused or could not authenticate.
constexpr int notAuthorised = 126;
// These two codes count as a refusal only when the process exited normally; a crash is reported as
// a failure whatever its code.
constexpr int authenticationFailed = 127;

#ifdef Q_OS_WIN
// Starts the installer on its own; it asks for elevation, replaces the program and may start it.
class DetachedInstaller final : public PackageInstaller {
public:
    void install(const QString& package, Done done) override {
        // startDetached returns once the program is launched, so done reports only that it
        // started, not how the installation ends.
        if (!QProcess::startDetached(package, {}))
            done(QStringLiteral("the installer %1 could not be started").arg(package));
        else
            done(QString());
    }
    // The detached installer still reads the file after done(), so UpdateService leaves it on
    // disk.
    bool keepsPackage() const override { return true; }
};
#endif

} // namespace

CommandPackageInstaller::CommandPackageInstaller(QString program, QStringList arguments)
    : m_program(std::move(program))
    , m_arguments(std::move(arguments)) {}

void CommandPackageInstaller::install(const QString& package, Done done) {
    // A program found on PATH is run by its absolute path; when nothing is found, the name is
    // passed on as given for QProcess to resolve.
    const QString program = QStandardPaths::findExecutable(m_program).isEmpty()
                                ? m_program
                                : QStandardPaths::findExecutable(m_program);
    // The process has no parent; each handler that ends it schedules its deletion, so it is freed
    // whether it fails to start or finishes.
    auto* process = new QProcess;
    // Merged channels let the finished handler read stdout and stderr together in one readAll().
    process->setProcessChannelMode(QProcess::MergedChannels);
    // One argument list, no shell: the path is passed as it is.
    process->setProgram(program);
    // For example, with arguments {"/usr/bin/apt-get", "install", "-y"} and package
    // "/tmp/d/x.deb", pkexec gets /usr/bin/apt-get install -y /tmp/d/x.deb.
    process->setArguments(m_arguments + QStringList{package});
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, done](QProcess::ProcessError error) {
                         // Errors other than FailedToStart are followed by finished, which reports
                         // them, so done() is called once per process.
                         if (error != QProcess::FailedToStart)
                             return;
                         process->deleteLater();
                         done(QStringLiteral("%1 could not be started: %2")
                                  .arg(process->program(), process->errorString()));
                     });
    QObject::connect(process, &QProcess::finished, process,
                     [process, done](int exitCode, QProcess::ExitStatus status) {
                         process->deleteLater();
                         const QString output = QString::fromLocal8Bit(process->readAll()).trimmed();
                         if (!output.isEmpty())
                             qCInfo(lcInstaller).noquote() << process->program() << "said:" << output;
                         if (status == QProcess::NormalExit && exitCode == 0) {
                             done(QString());
                         } else if (status == QProcess::NormalExit &&
                                    (exitCode == notAuthorised || exitCode == authenticationFailed)) {
                             done(QStringLiteral("the installation was not authorised"));
                         } else {
                             // The whole output is already logged above; only its last 400
                             // characters go into the error text.
                             done(QStringLiteral("the installation failed (%1 ended with %2): %3")
                                      .arg(process->program())
                                      .arg(status == QProcess::NormalExit ? QString::number(exitCode)
                                                                          : QStringLiteral("a crash"))
                                      .arg(output.right(400)));
                         }
                     });
    // start() returns at once; the result arrives through one of the two handlers.
    process->start();
}

std::unique_ptr<PackageInstaller> systemPackageInstaller() {
#ifdef Q_OS_WIN
    return std::make_unique<DetachedInstaller>();
#else
    // "-y": the privilege prompt is the user's consent, and there is no terminal to ask on.
    // pkexec runs an absolute path only.
    QString aptGet = QStandardPaths::findExecutable(QStringLiteral("apt-get"));
    // findExecutable gives an absolute path when apt-get is on PATH; otherwise the usual system
    // location is assumed.
    if (aptGet.isEmpty())
        aptGet = QStringLiteral("/usr/bin/apt-get");
    return std::make_unique<CommandPackageInstaller>(
        QStringLiteral("pkexec"), QStringList{aptGet, QStringLiteral("install"), QStringLiteral("-y")});
#endif
}

QString systemPackageKind() {
#ifdef Q_OS_WIN
    return QStringLiteral("exe");
#else
    // The ending matches what the chosen installer accepts. UpdateTarget::current stores it as
    // bundleType, and packagePath uses it as the download's file ending.
    return QStringLiteral("deb");
#endif
}

} // namespace mireva
