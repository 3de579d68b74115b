/*
 * Implements the sign-in guard shared by every Session, and StoredSession, which takes the
 * signed-in flag and nickname from the stored auth record and keeps the dialog flag and prompt in
 * memory. Every setter emits changed, and a storage change to the auth key, or one with a null
 * key, re-reads the record before emitting.
 */
#include "Session.h"

#include "core/Json.h"
#include "core/LocalStorage.h"
#include "core/StoreKeys.h"

#include <QJsonObject>

namespace mireva {

bool Session::requireLogin() {
    if (isSignedIn())
        return true;
    // The hint is set before the dialog opens, so listeners already have the prompt when the open
    // flag turns true.
    setLoginPromptMessage(guardPrompt());
    openLoginModal();
    return false;
}

StoredSession::StoredSession(StorageView* storage, QObject* parent)
    : Session(parent)
    , m_storage(storage) {
    // Read once at construction; with no storage the session stays signed out with no nickname.
    read();
    if (storage) {
        connect(storage, &StorageView::changed, this, [this](const QString& key) {
            // A null key is taken to mean any key may have changed.
            if (key.isNull() || key == keys::Auth) {
                read();
                emit changed();
            }
        });
    }
}

void StoredSession::read() {
    // Reset first, so an absent or unparsable record leaves the session signed out with no
    // nickname.
    m_signedIn = false;
    m_nickname.reset();
    const auto text = m_storage ? m_storage->getItem(keys::Auth) : std::nullopt;
    const auto envelope = text ? json::parseObject(*text) : std::nullopt;
    if (!envelope)
        return;
    // Expects {"state": {"isLoggedIn": bool, "user": {"nickname": string}}}; a missing field reads
    // as false or empty.
    const QJsonObject state = envelope->value(QLatin1String("state")).toObject();
    m_signedIn = state.value(QLatin1String("isLoggedIn")).toBool();
    const QJsonValue user = state.value(QLatin1String("user"));
    // A nickname is held, possibly empty, only when user is an object.
    if (user.isObject())
        m_nickname = user.toObject().value(QLatin1String("nickname")).toString();
}

void StoredSession::setLoginPromptMessage(const QString& message) {
    m_prompt = message;
    emit changed();
}

void StoredSession::openLoginModal() {
    m_modalOpen = true;
    emit changed();
}

void StoredSession::closeLoginModal() {
    m_modalOpen = false;
    emit changed();
}

void StoredSession::fetchProfile(std::function<void()> done) {
    // No service access in this build yet: the stored user stands as it is.
    if (done)
        done();
}

} // namespace mireva
