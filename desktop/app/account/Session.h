#pragma once

#include "UserProfile.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace mireva {

class AuthStore;

// What the window's views need from the signed-in session: whether someone is signed in,
// the user's nickname, the sign-in dialog's flag and hint, the profile refresh, and the
// sign-in guard. The account store implements it; views only ever see this interface.
class Session : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isSignedIn() const = 0;
    // The user's nickname; none when no user record is held (an empty text when the
    // record has no nickname).
    virtual std::optional<QString> nickname() const = 0;
    // The signed-in user's record (phone, SMS phone and usage); none when no user is held.
    virtual std::optional<UserProfile> profile() const = 0;

    virtual bool isLoginModalOpen() const = 0;
    virtual QString loginPromptMessage() const = 0;
    virtual void setLoginPromptMessage(const QString& message) = 0;
    virtual void openLoginModal() = 0;
    virtual void closeLoginModal() = 0;

    // Ends the session on this computer (the token and the user's local data go).
    virtual void logout() = 0;

    // Refreshes the user from the service; done runs once it has finished, whatever the outcome.
    virtual void fetchProfile(std::function<void()> done) = 0;

    // The guard every editing action calls first: true when signed in; otherwise sets the
    // hint, opens the sign-in dialog and answers false.
    bool requireLogin();

    static QString guardPrompt() { return QStringLiteral("请先登录后再使用此功能"); }
    static QString widgetPrompt() { return QStringLiteral("请先登录后再使用桌面挂件"); }

signals:
    void changed();
};

// The session of the account store: every answer comes from the store, and its
// changes are this session's changes.
class AuthSession final : public Session {
    Q_OBJECT
public:
    // auth outlives the session.
    explicit AuthSession(AuthStore* auth, QObject* parent = nullptr);

    bool isSignedIn() const override;
    std::optional<QString> nickname() const override;
    std::optional<UserProfile> profile() const override;
    bool isLoginModalOpen() const override;
    QString loginPromptMessage() const override;
    void setLoginPromptMessage(const QString& message) override;
    void openLoginModal() override;
    void closeLoginModal() override;
    void logout() override;
    void fetchProfile(std::function<void()> done) override;

private:
    AuthStore* m_auth;
};

} // namespace mireva
