#pragma once

#include <QObject>
#include <QString>

namespace mireva {

class Host;
class UpdateStore;

// Decides when this window asks the host for an update and keeps the window's UpdateStore in
// step: the quiet check when the page starts, the check the preferences panel asks for, and
// "立即更新" (check again, download, verify, install, restart). Without a host it does nothing.
class UpdateController : public QObject {
    Q_OBJECT
public:
    UpdateController(Host* host, UpdateStore& store, QObject* parent = nullptr);

    // Offers a newer version; failures are only logged.
    void checkAutomatically();
    // Offers a newer version, or reports the outcome through manualCheckFinished.
    void checkManually();
    void updateNow();
    // Closes the offer; the next check offers it again.
    void remindLater();

    static constexpr auto upToDateMessage = u"当前已是最新版本 🎉";
    static constexpr auto checkFailedMessage = u"检查更新失败，请稍后重试";
    static constexpr auto installFailedAlert = u"更新失败，请稍后重试或前往官网下载最新版本。";
    static constexpr auto automaticCheckDefaultNotes = u"修复已知问题，优化用户体验。";
    static constexpr auto manualCheckDefaultNotes = u"发现新版本，请更新以体验最新功能。";

    // Percent of a download, rounded to the nearest integer with halves up; 0 while the size
    // is unknown.
    static int percentOf(qint64 received, qint64 total);

signals:
    // A manual check found nothing newer (success) or failed; the panel shows the message for
    // 3 s. Not emitted when an update is offered.
    void manualCheckFinished(bool success, const QString& message);
    // Downloading, verifying, installing or restarting failed; the window shows the alert.
    void updateFailed(const QString& alert);

private:
    void install();
    void failInstall(const QString& error);

    Host* m_host;
    UpdateStore& m_store;
};

} // namespace mireva
