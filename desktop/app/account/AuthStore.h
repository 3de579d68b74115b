#pragma once

#include "ServiceClient.h"
#include "ServiceError.h"
#include "UserProfile.h"
#include "core/PersistedStore.h"

#include <QCoroTask>

#include <optional>

namespace mireva {

// Who is signed in, every account operation of the service, and the sign-in dialog's
// flag and hint. Persisted under "auth-storage" (user, isLoggedIn, isLoginModalOpen,
// loginPromptMessage). The token itself lives in the TokenStore, never here.
//
// The operations a user starts return a ServiceResult whose error message the dialog
// shows; they never throw for a service failure. Background operations (fetchProfile)
// report nothing. Every coroutine takes its arguments by value.
class AuthStore final : public PersistedStore {
    Q_OBJECT
public:
    enum class WechatStatus { Pending, Success, Error };
    // How a session ended: the user signed out (the signed-in user's local data goes), or
    // the session ended without the user (the service refused the token, or the token was
    // not found at start; the local data stays).
    enum class SignOut { ByUser, SessionEnded };
    Q_ENUM(SignOut)
    struct WechatLogin {
        QString url;       // the page that shows the QR code
        QString sessionId; // the handle for checkWechatLoginStatus
    };

    static inline const QString LoginRequiredPrompt = QStringLiteral("请先登录后再使用此功能");
    static inline const QString WidgetLoginPrompt = QStringLiteral("请先登录后再使用桌面挂件");

    // client outlives the store.
    AuthStore(StorageView* storage, ServiceClient* client, QObject* parent = nullptr);
    ~AuthStore() override;

    const std::optional<UserProfile>& user() const { return m_user; }
    bool isLoggedIn() const { return m_isLoggedIn; }
    bool isLoginModalOpen() const { return m_isLoginModalOpen; }
    QString loginPromptMessage() const { return m_loginPromptMessage; }

    // Registration ("register"): nickname none leaves the field out of the request.
    QCoro::Task<ServiceResult<void>> registerAccount(QString phone, QString password,
                                                     std::optional<QString> nickname, QString code);
    QCoro::Task<ServiceResult<void>> sendVerificationCode(QString phone); // code for registration
    QCoro::Task<ServiceResult<void>> sendLoginCode(QString phone);        // code for SMS sign-in
    QCoro::Task<ServiceResult<void>> loginWithSms(QString phone, QString code);
    QCoro::Task<ServiceResult<void>> login(QString phone, QString password);
    QCoro::Task<ServiceResult<void>> sendResetCode(QString phone);
    QCoro::Task<ServiceResult<void>> resetPassword(QString phone, QString code, QString newPassword);
    QCoro::Task<ServiceResult<void>> updateNickname(QString nickname);
    QCoro::Task<ServiceResult<void>> sendNewPhoneCode(QString newPhone);
    QCoro::Task<ServiceResult<void>> changePhone(QString middleDigits, QString newPhone, QString newCode);

    // Refreshes user from the service. 401 signs out (the token is removed; notes and
    // tasks stay); any other failure changes nothing. No token: nothing is sent, and a
    // stored "signed in" without a token (a keychain that lost it, a token kept in memory
    // by an earlier run) becomes signed out, local data kept, with the sign-in dialog open.
    QCoro::Task<> fetchProfile();

    QCoro::Task<ServiceResult<WechatLogin>> getWechatLoginUrl();
    // One poll; "success" completes the sign-in. Never fails.
    QCoro::Task<WechatStatus> checkWechatLoginStatus(QString sessionId);

    // Removes the token and forgets the user; signedOut(ByUser) lets the subsystems clear
    // the signed-in user's local data. Sends nothing.
    void logout();
    // A background request found that the service no longer accepts the token: the session
    // ends as on a refused profile refresh (token gone, local data kept) and the sign-in
    // dialog opens with message as its hint.
    void expireSession(const QString& message);

    void openLoginModal();
    void closeLoginModal();
    // The hint at the top of the sign-in dialog; the dialog clears it when closed.
    void setLoginPromptMessage(const QString& message);
    // The guard before every change: true when signed in; otherwise sets the hint
    // LoginRequiredPrompt, opens the dialog and returns false.
    bool requireLogin();

signals:
    // A sign-in that returned a token, in this window: each subsystem's sync downloads
    // what the service holds.
    void signedIn();
    // Nobody is signed in any more, by this window's doing.
    void signedOut(mireva::AuthStore::SignOut how);

protected:
    QJsonObject toState() const override;
    void applyState(const QJsonObject& fields) override;

private:
    // A user-started operation whose success carries nothing the store keeps.
    QCoro::Task<ServiceResult<void>> simple(ServiceCall call, OperationRules rules);
    // A sign-in request: on success completes the sign-in with the answer's user and token.
    QCoro::Task<ServiceResult<void>> signIn(QString path, QJsonObject body, OperationRules rules);
    // Copies field of the answer into user (when a user is held).
    QCoro::Task<ServiceResult<void>> updateUserField(QString path, QJsonObject body, QLatin1String field,
                                                     OperationRules rules);
    void completeSignIn(const QJsonObject& answer);
    // Signed out without the user: the token goes, the local data stays.
    void endSession(bool openSignIn);

    ServiceClient* m_client;

    std::optional<UserProfile> m_user;
    bool m_isLoggedIn = false;
    bool m_isLoginModalOpen = false;
    QString m_loginPromptMessage;
};

} // namespace mireva
