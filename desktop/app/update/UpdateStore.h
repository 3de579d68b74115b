#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace mireva {

// What this window knows of an offered update. In memory only: each window has its own, and a
// new start asks the update server again.
class UpdateStore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool isChecking() const { return m_checking; }
    bool hasUpdate() const { return m_hasUpdate; }
    std::optional<QString> updateVersion() const { return m_version; }
    std::optional<QString> updateBody() const { return m_body; }
    int downloadProgress() const { return m_progress; }
    bool isDownloading() const { return m_downloading; }

    void setChecking(bool checking);
    // Sets the flag, the version and the notes together.
    void setHasUpdate(bool hasUpdate, std::optional<QString> version, std::optional<QString> body);
    // Percent, clamped to 0–100.
    void setDownloadProgress(int percent);
    void setIsDownloading(bool downloading);
    void reset();

signals:
    void changed();

private:
    bool m_checking = false;
    bool m_hasUpdate = false;
    std::optional<QString> m_version;
    std::optional<QString> m_body;
    int m_progress = 0;
    bool m_downloading = false;
};

} // namespace mireva
