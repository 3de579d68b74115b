/*
 * Runs update checks and installs through the Host's callback API and records the outcome in
 * UpdateStore. Each callback holds a QPointer, so a reply that arrives after this object is gone
 * is ignored. The store's checking and downloading flags keep a second manual check or install
 * from starting while one runs. updateNow checks again, then install downloads with progress and
 * restarts. Any failure on that path goes through failInstall.
 */
#include "UpdateController.h"

#include "UpdateStore.h"
#include "core/Host.h"

#include <QLoggingCategory>
#include <QPointer>

#include <cmath>

namespace mireva {

namespace {
Q_LOGGING_CATEGORY(lcUpdateOffer, "mireva.update.offer")

QString bodyOr(const QString& body, const char16_t* fallback) {
    // A body that is only whitespace counts as missing.
    return body.trimmed().isEmpty() ? QString::fromUtf16(fallback) : body;
}
} // namespace

UpdateController::UpdateController(Host* host, UpdateStore& store, QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_store(store) {}

// Rounds halves up by adding 0.5 before floor. 1 of 8 is 12.5, which gives 13. 1 of 3 is 33.33,
// which gives 33. A total of zero or below gives 0.
int UpdateController::percentOf(qint64 received, qint64 total) {
    if (total <= 0)
        return 0;
    return static_cast<int>(
        std::floor(static_cast<double>(received) * 100.0 / static_cast<double>(total) + 0.5));
}

void UpdateController::checkAutomatically() {
    if (!m_host)
        return;
    // The host answers later; this window may be gone by then.
    QPointer<UpdateController> self(this);
    m_host->checkForUpdate([self](std::optional<UpdateInfo> update, QString error) {
        if (!self)
            return;
        if (!error.isEmpty()) {
            qCWarning(lcUpdateOffer).noquote() << "检查更新失败:" << error;
            return;
        }
        // With no newer version and no error, an automatic check changes nothing.
        if (update)
            self->m_store.setHasUpdate(true, update->version,
                                       bodyOr(update->body, automaticCheckDefaultNotes));
    });
}

void UpdateController::checkManually() {
    if (!m_host || m_store.isChecking())
        return;
    // Set before asking, so a second click before the reply returns early.
    m_store.setChecking(true);
    QPointer<UpdateController> self(this);
    m_host->checkForUpdate([self](std::optional<UpdateInfo> update, QString error) {
        if (!self)
            return;
        if (!error.isEmpty()) {
            qCWarning(lcUpdateOffer).noquote() << "检查更新失败:" << error;
            emit self->manualCheckFinished(false, QString::fromUtf16(checkFailedMessage));
        } else if (update) {
            self->m_store.setHasUpdate(true, update->version, bodyOr(update->body, manualCheckDefaultNotes));
        } else {
            emit self->manualCheckFinished(true, QString::fromUtf16(upToDateMessage));
        }
        // Cleared after every outcome: error, offer or up to date.
        self->m_store.setChecking(false);
    });
}

void UpdateController::updateNow() {
    if (!m_host || m_store.isDownloading())
        return;
    // Set before the re-check, so a repeated press is ignored. It is cleared when the check finds
    // nothing or any step fails.
    m_store.setIsDownloading(true);
    QPointer<UpdateController> self(this);
    // Ask again: the offer may be hours old, and the host downloads what its last check saw.
    m_host->checkForUpdate([self](std::optional<UpdateInfo> update, QString error) {
        if (!self)
            return;
        if (!error.isEmpty()) {
            self->failInstall(error);
            return;
        }
        if (!update) {
            self->m_store.setIsDownloading(false);
            return;
        }
        self->install();
    });
}

void UpdateController::install() {
    QPointer<UpdateController> self(this);
    m_host->downloadAndInstallUpdate(
        [self](qint64 received, std::optional<qint64> total) {
            // Progress only grows: a resumed download starts at what it already had.
            if (self && total && *total > 0)
                self->m_store.setDownloadProgress(
                    std::max(self->m_store.downloadProgress(), percentOf(received, *total)));
        },
        [self](QString error) {
            if (!self)
                return;
            if (!error.isEmpty()) {
                self->failInstall(error);
                return;
            }
            // Reaches 100 before the restart, so the dialog shows its ready line.
            self->m_store.setDownloadProgress(100);
            if (!self->m_host->restart())
                self->failInstall(QStringLiteral("the program could not be restarted"));
        });
}

void UpdateController::failInstall(const QString& error) {
    qCWarning(lcUpdateOffer).noquote() << "下载安装更新失败:" << error;
    // Clearing the flag brings the buttons back. The offer itself stays open.
    m_store.setIsDownloading(false);
    emit updateFailed(QString::fromUtf16(installFailedAlert));
}

void UpdateController::remindLater() {
    // Ignored while downloading. Otherwise reset clears the offer until the next check finds it
    // again.
    if (m_store.isDownloading())
        return;
    m_store.reset();
}

} // namespace mireva
