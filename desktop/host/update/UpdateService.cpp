/*
 * Runs the self-update in two calls made in order. check tries the configured endpoints one at a
 * time until one gives an answer, and stores the offer it built. downloadAndInstall then fetches
 * that offer's package with a PackageDownload, verifies its minisign signature and hands it to the
 * PackageInstaller. m_offer links the two calls. m_installing refuses a second downloadAndInstall
 * while one runs, and every ending path of the first clears it.
 */
#include "UpdateService.h"

#include "MinisignVerifier.h"
#include "PackageDownload.h"
#include "SemanticVersion.h"
#include "UpdateManifest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSysInfo>

namespace mireva {

// The same category name as lcInstaller in PackageInstaller.cpp.
Q_LOGGING_CATEGORY(lcUpdate, "mireva.host.update")

UpdateTarget UpdateTarget::current() {
    UpdateTarget target;
#if defined(Q_OS_WIN)
    target.os = QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    target.os = QStringLiteral("darwin");
#else
    target.os = QStringLiteral("linux");
#endif
    // Qt's names, in the spelling of the usual target triples.
    const QString arch = QSysInfo::buildCpuArchitecture();
    // For example, Qt's "arm64" gives the target name "linux-aarch64"; names with no mapping, such
    // as "x86_64", pass through unchanged.
    if (arch == u"arm64")
        target.arch = QStringLiteral("aarch64");
    else if (arch == u"i386")
        target.arch = QStringLiteral("i686");
    else if (arch == u"arm")
        target.arch = QStringLiteral("armv7");
    else
        target.arch = arch;
    target.bundleType = systemPackageKind();
    return target;
}

UpdateService::UpdateService(UpdateSettings settings, std::unique_ptr<PackageInstaller> installer,
                             QObject* parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_installer(std::move(installer))
    , m_network(new QNetworkAccessManager(this)) {
    // Installing replaces the running executable. Qt remembers the path it answers first, so
    // asking now lets the restart after an update find the installed program, not the old file.
    QCoreApplication::applicationFilePath();
}

UpdateService::~UpdateService() = default;

QUrl UpdateService::expandEndpoint(const QString& endpoint, const QString& currentVersion,
                                   const UpdateTarget& target) {
    QString text = endpoint;
    const std::pair<const char*, QString> values[] = {{"{{current_version}}", currentVersion},
                                                      {"{{target}}", target.os},
                                                      {"{{arch}}", target.arch},
                                                      {"{{bundle_type}}", target.bundleType}};
    for (const auto& [placeholder, value] : values)
        text.replace(QLatin1String(placeholder), QString::fromLatin1(QUrl::toPercentEncoding(value)));
    return QUrl(text);
}

QString UpdateService::transportError(const QUrl& url) const {
    if (!url.isValid())
        return QStringLiteral("not a valid address: %1").arg(url.toDisplayString());
    // An empty result means allowed. Plain http passes only when allowInsecureTransport is set,
    // and every scheme besides http and https is refused.
    if (url.scheme() == u"https" || (url.scheme() == u"http" && m_settings.allowInsecureTransport))
        return {};
    return QStringLiteral("refused to fetch updates over %1: %2").arg(url.scheme(), url.toDisplayString());
}

void UpdateService::check(CheckDone done) {
    if (m_settings.endpoints.isEmpty()) {
        done(std::nullopt, QStringLiteral("no update endpoint is configured"));
        return;
    }
    // Starts at the first endpoint with no errors collected.
    checkEndpoint(0, {}, std::move(done));
}

void UpdateService::checkEndpoint(int index, QStringList errors, CheckDone done) {
    const QUrl url =
        expandEndpoint(m_settings.endpoints.at(index), m_settings.currentVersion, m_settings.target);
    // Tries the following endpoint or, after the last one, reports every collected error joined
    // with "; ".
    const auto next = [this, index](QStringList errors, CheckDone done) {
        if (index + 1 < m_settings.endpoints.size())
            checkEndpoint(index + 1, std::move(errors), std::move(done));
        else
            done(std::nullopt, errors.join(QStringLiteral("; ")));
    };
    if (const QString refused = transportError(url); !refused.isEmpty()) {
        // A refused endpoint is never requested; only its reason is kept.
        next(errors << refused, std::move(done));
        return;
    }
    QNetworkRequest request(url);
    // The timeout in milliseconds fails the request when no bytes move for that long.
    request.setTransferTimeout(int(m_settings.stallTimeout.count()));
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Cache-Control", "no-cache"); // a manifest changes in place
    QNetworkReply* reply = m_network->get(request);
    // Captures by value so url, errors, done and next outlive this call until the reply ends;
    // mutable lets errors be appended.
    connect(reply, &QNetworkReply::finished, this, [=, this]() mutable {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        QString error;
        std::optional<UpdateOffer> offer;
        // Status 0 means no HTTP answer at all, so the network error is used. An HTTP error such
        // as 404 is reported by its status instead: "the update server answered 404".
        if (reply->error() != QNetworkReply::NoError && status == 0)
            error = reply->errorString();
        else if (status != 200)
            error = QStringLiteral("the update server answered %1").arg(status);
        else
            offer = offerFrom(reply->readAll(), reply->url(), &error);
        // No offer with an empty error means the manifest is not newer. done() then gets neither,
        // and later endpoints are not tried.
        if (!error.isEmpty()) {
            next(errors << QStringLiteral("%1: %2").arg(url.toDisplayString(), error), std::move(done));
            return;
        }
        // Replaced on every answer, and cleared when nothing is offered, so downloadAndInstall
        // always uses the last check's result.
        m_offer = offer;
        done(offer, QString());
    });
}

std::optional<UpdateOffer> UpdateService::offerFrom(const QByteArray& text, const QUrl& from,
                                                    QString* error) const {
    const std::optional<UpdateManifest> manifest = UpdateManifest::parse(text, error);
    if (!manifest)
        return std::nullopt;
    const std::optional<SemanticVersion> running = SemanticVersion::parse(m_settings.currentVersion);
    if (!running) {
        *error =
            QStringLiteral("the running version %1 is not a semantic version").arg(m_settings.currentVersion);
        return std::nullopt;
    }
    // Equal or older gives nothing and leaves error empty, which checkEndpoint reads as up to
    // date.
    if (!(manifest->version() > *running))
        return std::nullopt;
    // Checked after the version comparison, so a build without a key still learns through the
    // error that a newer version exists.
    if (m_settings.publicKey.trimmed().isEmpty()) {
        *error = QStringLiteral("version %1 is available, but this build has no update public key, so it "
                                "installs no updates")
                     .arg(manifest->versionText());
        return std::nullopt;
    }
    const std::optional<UpdatePackage> package = manifest->packageFor(m_settings.target.name(), error);
    if (!package)
        return std::nullopt;
    const QUrl packageUrl = from.resolved(QUrl(package->url));
    // The package's address gets the same scheme check as the manifest's.
    if (QString refused = transportError(packageUrl); !refused.isEmpty()) {
        *error = refused;
        return std::nullopt;
    }
    UpdateOffer offer;
    offer.currentVersion = m_settings.currentVersion;
    offer.version = manifest->versionText();
    offer.date = manifest->pubDate();
    offer.notes = manifest->notes();
    offer.manifest = manifest->raw();
    offer.packageUrl = packageUrl;
    offer.signature = package->signature;
    return offer;
}

QString UpdateService::packagePath(const UpdateOffer& offer) const {
    // Named here, not after the address: the version is a checked semantic version, so the
    // name holds no separator, and the ending is the one the package tool expects.
    return QDir(m_settings.downloadDir)
        .filePath(QStringLiteral("mireva_%1_%2.%3")
                      .arg(offer.version, m_settings.target.name(), m_settings.target.bundleType));
}

// Removes every file in downloadDir except keep's ".part" and ".part.json", hidden files included.
// A finished file at keep itself is removed too, so only a partial download survives to be
// resumed.
void UpdateService::removeStaleDownloads(const QString& keep) const {
    const QString name = QFileInfo(keep).fileName();
    const QStringList kept{name + QStringLiteral(".part"), name + QStringLiteral(".part.json")};
    QDir dir(m_settings.downloadDir);
    for (const QString& file : dir.entryList(QDir::Files | QDir::Hidden)) {
        if (!kept.contains(file))
            dir.remove(file);
    }
}

void UpdateService::downloadAndInstall(Progress progress, InstallDone done) {
    if (m_installing) {
        done(QStringLiteral("an update is already being installed"));
        return;
    }
    // Checked again here because downloadAndInstall may be called without any offer having passed
    // offerFrom.
    if (m_settings.publicKey.trimmed().isEmpty()) {
        done(QStringLiteral("this build has no update public key, so it installs no updates"));
        return;
    }
    if (!m_offer) {
        done(QStringLiteral("no update is on offer: check for one first"));
        return;
    }
    // mkpath also succeeds when the directory already exists.
    if (!QDir().mkpath(m_settings.downloadDir)) {
        done(QStringLiteral("cannot create %1").arg(m_settings.downloadDir));
        return;
    }
    // A copy, so a check during the download that replaces m_offer does not change what is
    // verified and installed.
    const UpdateOffer offer = *m_offer;
    const QString path = packagePath(offer);
    removeStaleDownloads(path);
    // Set only after every early refusal, so those leave it false.
    m_installing = true;
    qCInfo(lcUpdate) << "downloading" << offer.version << "from" << offer.packageUrl.toDisplayString();
    // Parented to this service; the finished handler also schedules its deletion.
    m_download = new PackageDownload(m_network, offer.packageUrl, path, m_settings.stallTimeout, this);
    connect(m_download, &PackageDownload::progress, this,
            [progress](qint64 received, std::optional<qint64> total) { progress(received, total); });
    connect(m_download, &PackageDownload::finished, this, [=, this](const QString& error) {
        m_download->deleteLater();
        if (!error.isEmpty()) {
            m_installing = false;
            done(error);
            return;
        }
        const qint64 size = QFileInfo(path).size();
        // Reports the size on disk as both values, the last call that Progress promises.
        progress(size, size);
        verifyAndInstall(path, offer, done);
    });
    m_download->start();
}

void UpdateService::verifyAndInstall(const QString& path, const UpdateOffer& offer, InstallDone done) {
    // Verifies the whole file synchronously, against the offer's signature and the built-in key.
    const MinisignResult verified = verifyMinisignFile(path, offer.signature, m_settings.publicKey);
    if (!verified.ok()) {
        // Deleted so a package that failed the check is neither installed nor resumed later.
        QFile::remove(path);
        m_installing = false;
        qCWarning(lcUpdate) << "deleted the downloaded package of" << offer.version << "-"
                            << verified.message;
        done(QStringLiteral("the update package failed its signature check and was deleted: %1")
                 .arg(verified.message));
        return;
    }
    qCInfo(lcUpdate).noquote() << "verified" << QFileInfo(path).fileName() << "signed"
                               << verified.trustedComment;
    // QPointer, because the installer's callback may arrive after this service is gone; then only
    // done() runs.
    m_installer->install(path, [self = QPointer(this), path, done](const QString& error) {
        if (self) {
            // A detached installer still reads the package, so the file stays for it.
            if (!self->m_installer->keepsPackage())
                QFile::remove(path);
            self->m_installing = false;
        }
        done(error);
    });
}

} // namespace mireva
