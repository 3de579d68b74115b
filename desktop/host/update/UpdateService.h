#pragma once

#include "PackageInstaller.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace mireva {

class PackageDownload;

// The system a build runs on, as update manifests name it: "linux-x86_64", "windows-x86_64".
struct UpdateTarget {
    QString os;         // "linux", "windows", "darwin"
    QString arch;       // "x86_64", "aarch64", "i686", "armv7"
    QString bundleType; // the package kind: "deb", "exe"

    QString name() const { return os + u'-' + arch; }
    // This build's target.
    static UpdateTarget current();
};

struct UpdateSettings {
    QStringList endpoints; // manifest addresses, tried in order; may hold {{placeholders}}
    bool allowInsecureTransport = true;
    QByteArray publicKey; // minisign public key (base64 of the key file); empty refuses updates
    QString currentVersion;
    UpdateTarget target = UpdateTarget::current();
    QString downloadDir;
    // A download or manifest request that receives nothing for this long fails.
    std::chrono::milliseconds stallTimeout{30'000};
};

// What the update server offers when it has a newer version for this target.
struct UpdateOffer {
    QString currentVersion;
    QString version;
    QString date;  // "pub_date" as written, empty when missing
    QString notes; // empty when missing
    QJsonObject manifest;
    QUrl packageUrl;
    QByteArray signature;
};

// Self-update: reads the manifest, compares versions, downloads the package (resuming a cut
// download), checks its minisign signature against the built-in key and hands it to the
// installer. A package that fails the check is deleted and never reaches the installer.
// Runs on the event-loop thread; callbacks arrive there.
class UpdateService : public QObject {
    Q_OBJECT
public:
    using CheckDone = std::function<void(std::optional<UpdateOffer> offer, QString error)>;
    // Bytes of the package received so far and its size when known. The first call comes when
    // the download starts (0, or what a resumed download already had); the last one, once the
    // whole package is here, gives its size as the total.
    using Progress = std::function<void(qint64 received, std::optional<qint64> total)>;
    using InstallDone = std::function<void(QString error)>;

    UpdateService(UpdateSettings settings, std::unique_ptr<PackageInstaller> installer,
                  QObject* parent = nullptr);
    ~UpdateService() override;

    // Reads the manifest. No offer when its version is not newer than the running one.
    void check(CheckDone done);
    // Downloads, verifies and installs what the last check offered.
    void downloadAndInstall(Progress progress, InstallDone done);

    // The endpoint with {{current_version}}, {{target}}, {{arch}} and {{bundle_type}} filled in.
    static QUrl expandEndpoint(const QString& endpoint, const QString& currentVersion,
                               const UpdateTarget& target);

private:
    void checkEndpoint(int index, QStringList errors, CheckDone done);
    std::optional<UpdateOffer> offerFrom(const QByteArray& manifest, const QUrl& from, QString* error) const;
    QString transportError(const QUrl& url) const;
    QString packagePath(const UpdateOffer& offer) const;
    void removeStaleDownloads(const QString& keep) const;
    void verifyAndInstall(const QString& path, const UpdateOffer& offer, InstallDone done);

    UpdateSettings m_settings;
    std::unique_ptr<PackageInstaller> m_installer;
    QNetworkAccessManager* m_network;
    std::optional<UpdateOffer> m_offer;
    QPointer<PackageDownload> m_download;
    bool m_installing = false;
};

} // namespace mireva
