/*
 * Provides the sign-in guard that every Session shares, and AuthSession, which passes each query
 * and command to the account store. AuthSession also re-emits the store's changed signal as its
 * own, so views follow store updates through the Session interface alone.
 */
#include "Session.h"

#include "account/AuthStore.h"

#include <QCoroTask>

namespace mireva {

bool Session::requireLogin() {
    if (isSignedIn())
        return true;
    // The hint is set before the dialog opens, so the dialog already holds the guard's text when
    // it appears.
    setLoginPromptMessage(guardPrompt());
    openLoginModal();
    return false;
}

AuthSession::AuthSession(AuthStore* auth, QObject* parent)
    : Session(parent)
    , m_auth(auth) {
    connect(auth, &AuthStore::changed, this, &Session::changed);
}

bool AuthSession::isSignedIn() const {
    return m_auth->isLoggedIn();
}

std::optional<QString> AuthSession::nickname() const {
    if (!m_auth->user())
        return std::nullopt;
    return m_auth->user()->nickname();
}

std::optional<UserProfile> AuthSession::profile() const {
    return m_auth->user();
}

bool AuthSession::isLoginModalOpen() const {
    return m_auth->isLoginModalOpen();
}

QString AuthSession::loginPromptMessage() const {
    return m_auth->loginPromptMessage();
}

void AuthSession::setLoginPromptMessage(const QString& message) {
    m_auth->setLoginPromptMessage(message);
}

void AuthSession::openLoginModal() {
    m_auth->openLoginModal();
}

void AuthSession::closeLoginModal() {
    m_auth->closeLoginModal();
}

void AuthSession::logout() {
    m_auth->logout();
}

void AuthSession::fetchProfile(std::function<void()> done) {
    // done is moved into the continuation, which runs when the store's task finishes; an empty
    // function is skipped rather than called.
    QCoro::connect(m_auth->fetchProfile(), this, [done = std::move(done)] {
        if (done)
            done();
    });
}

} // namespace mireva
