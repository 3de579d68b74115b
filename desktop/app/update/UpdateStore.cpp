/*
 * Setters for the offered update's state. Each setter emits changed only when its value actually
 * moves, except setHasUpdate and reset, which emit on every call.
 */
#include "UpdateStore.h"

#include <algorithm>

namespace mireva {

void UpdateStore::setChecking(bool checking) {
    if (m_checking == checking)
        return;
    m_checking = checking;
    emit changed();
}

void UpdateStore::setHasUpdate(bool hasUpdate, std::optional<QString> version, std::optional<QString> body) {
    m_hasUpdate = hasUpdate;
    m_version = std::move(version);
    m_body = std::move(body);
    emit changed();
}

void UpdateStore::setDownloadProgress(int percent) {
    // Clamped before the equality test, so a call with 150 after 100 stores nothing and emits
    // nothing.
    percent = std::clamp(percent, 0, 100);
    if (m_progress == percent)
        return;
    m_progress = percent;
    emit changed();
}

void UpdateStore::setIsDownloading(bool downloading) {
    if (m_downloading == downloading)
        return;
    m_downloading = downloading;
    emit changed();
}

void UpdateStore::reset() {
    m_checking = false;
    m_hasUpdate = false;
    m_version.reset();
    m_body.reset();
    m_progress = 0;
    m_downloading = false;
    emit changed();
}

} // namespace mireva
