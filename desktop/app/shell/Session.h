#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace mireva {

class StorageView;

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

    virtual bool isLoginModalOpen() const = 0;
    virtual QString loginPromptMessage() const = 0;
    virtual void setLoginPromptMessage(const QString& message) = 0;
    virtual void openLoginModal() = 0;
    virtual void closeLoginModal() = 0;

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

// The session as far as this build knows it, until the account store with its service
// operations is wired in: who is signed in is read from the stored "auth-storage" record
// (so an existing session is honoured and a sign-out in the other window is seen), the
// dialog flag and hint live in memory, and the profile refresh has no service to ask.
class StoredSession final : public Session {
    Q_OBJECT
public:
    explicit StoredSession(StorageView* storage, QObject* parent = nullptr);

    bool isSignedIn() const override { return m_signedIn; }
    std::optional<QString> nickname() const override { return m_nickname; }
    bool isLoginModalOpen() const override { return m_modalOpen; }
    QString loginPromptMessage() const override { return m_prompt; }
    void setLoginPromptMessage(const QString& message) override;
    void openLoginModal() override;
    void closeLoginModal() override;
    void fetchProfile(std::function<void()> done) override;

private:
    void read();

    StorageView* m_storage;
    bool m_signedIn = false;
    std::optional<QString> m_nickname;
    bool m_modalOpen = false;
    QString m_prompt;
};

} // namespace mireva
