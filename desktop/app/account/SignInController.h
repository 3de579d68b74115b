#pragma once

#include <QObject>

namespace mireva {

class AuthStore;
class Host;
class SignInDialog;

// Answers every request of a sign-in dialog with the account store, and opens the WeChat
// page through the host (the system's browser outside the host). It belongs to the dialog,
// so an answer that arrives after the dialog is gone is dropped.
class SignInController : public QObject {
    Q_OBJECT
public:
    // auth and host outlive the dialog; host may be null (outside the host).
    SignInController(SignInDialog* dialog, AuthStore* auth, Host* host);

private:
    void openWechatPage(const QUrl& url);

    SignInDialog* m_dialog;
    AuthStore* m_auth;
    Host* m_host;
};

} // namespace mireva
