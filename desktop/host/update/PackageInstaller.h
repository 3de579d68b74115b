#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace mireva {

// Hands a downloaded and verified update package to the system's installer.
class PackageInstaller {
public:
    using Done = std::function<void(const QString& error)>;
    virtual ~PackageInstaller() = default;

    // Installs the package, or hands it to an installer that takes over; done() follows on the
    // event loop with an empty error once that succeeded.
    virtual void install(const QString& package, Done done) = 0;
    // True when the installer still reads the package after done() (a detached installer).
    virtual bool keepsPackage() const { return false; }
};

// Runs a program with fixed arguments followed by the package's path and waits for it; exit
// code 0 is success. The program's output goes to the log. Used with the system's package
// tool behind its privilege prompt, which is where the user consents.
class CommandPackageInstaller final : public PackageInstaller {
public:
    CommandPackageInstaller(QString program, QStringList arguments);
    void install(const QString& package, Done done) override;

private:
    QString m_program;
    QStringList m_arguments;
};

// This platform's installer: on Linux the .deb goes to apt-get through pkexec (the system asks
// the user for permission); on Windows the installer program is started and takes over.
std::unique_ptr<PackageInstaller> systemPackageInstaller();

// The package kind this platform installs ("deb", "exe"), the file ending of its packages.
QString systemPackageKind();

} // namespace mireva
