/*
 * Wires each request signal of a sign-in dialog to the matching account-store coroutine and routes
 * each task's result back to the dialog. QCoro::connect uses the dialog as the context of every
 * continuation, so a result that arrives after the dialog is destroyed is dropped. Failures become
 * optional messages through outcome(), and the dialog picks its own fallback text when a message
 * is empty. Opening the WeChat page goes through the host when one is given, otherwise through the
 * system browser.
 */
#include "SignInController.h"

#include "AuthStore.h"
#include "ServiceLogging.h"
#include "SignInDialog.h"
#include "core/Host.h"

#include <QDesktopServices>
#include <QUrl>

#include <QCoroTask>

namespace mireva {

namespace {

// A failure's message for the dialog, or none on success.
std::optional<QString> outcome(const ServiceResult<void>& result) {
    // Success becomes none; a failure becomes its message, which may be empty, and the dialog then
    // shows its own per-operation fallback text.
    if (result.ok())
        return std::nullopt;
    return result.message();
}

// Maps store statuses onto the dialog's statuses. Pending breaks out to the shared return, which
// also covers any value outside the three listed.
SignInDialog::WechatStatus dialogStatus(AuthStore::WechatStatus status) {
    switch (status) {
    case AuthStore::WechatStatus::Success:
        return SignInDialog::WechatStatus::Success;
    case AuthStore::WechatStatus::Error:
        return SignInDialog::WechatStatus::Error;
    case AuthStore::WechatStatus::Pending:
        break;
    }
    return SignInDialog::WechatStatus::Pending;
}

} // namespace

SignInController::SignInController(SignInDialog* dialog, AuthStore* auth, Host* host)
    : QObject(dialog)
    , m_dialog(dialog)
    , m_auth(auth)
    , m_host(host) {
    // The four submit signals share one result handler, which captures only the dialog pointer and
    // reports to submitFinished.
    SignInDialog* d = dialog;
    const auto submitted = [d](const ServiceResult<void>& result) {
        d->submitFinished(outcome(result));
    };
    // The dialog's mode at the moment of the request picks the store call: Register sends a
    // verification code, ResetPassword sends a reset code, and Login (any other mode) sends a
    // login code.
    connect(d, &SignInDialog::codeRequested, this, [d, auth](SignInDialog::Mode mode, const QString& phone) {
        QCoro::Task<ServiceResult<void>> task =
            mode == SignInDialog::Mode::Register        ? auth->sendVerificationCode(phone)
            : mode == SignInDialog::Mode::ResetPassword ? auth->sendResetCode(phone)
                                                        : auth->sendLoginCode(phone);
        QCoro::connect(std::move(task), d,
                       [d](const ServiceResult<void>& result) { d->codeRequestFinished(outcome(result)); });
    });
    connect(d, &SignInDialog::loginRequested, this,
            [d, auth, submitted](const QString& phone, const QString& password) {
                QCoro::connect(auth->login(phone, password), d, submitted);
            });
    connect(d, &SignInDialog::smsLoginRequested, this,
            [d, auth, submitted](const QString& phone, const QString& code) {
                QCoro::connect(auth->loginWithSms(phone, code), d, submitted);
            });
    connect(d, &SignInDialog::registerRequested, this,
            [d, auth, submitted](const QString& phone, const QString& password, const QString& code) {
                // The third argument of registerAccount is always none from this dialog.
                QCoro::connect(auth->registerAccount(phone, password, std::nullopt, code), d, submitted);
            });
    connect(d, &SignInDialog::resetRequested, this,
            [d, auth, submitted](const QString& phone, const QString& code, const QString& newPassword) {
                QCoro::connect(auth->resetPassword(phone, code, newPassword), d, submitted);
            });
    // On success the store's url and session id both reach the dialog. The id is what later poll
    // answers are matched against.
    connect(d, &SignInDialog::wechatUrlRequested, this, [d, auth] {
        QCoro::connect(auth->getWechatLoginUrl(), d,
                       [d](const ServiceResult<AuthStore::WechatLogin>& result) {
                           if (result.ok())
                               d->wechatUrlReceived(QUrl(result.value().url), result.value().sessionId);
                           else
                               d->wechatUrlFailed(result.message());
                       });
    });
    connect(d, &SignInDialog::wechatPollRequested, this, [d, auth](const QString& sessionId) {
        // The dialog drops answers that belong to an attempt it has left.
        QCoro::connect(auth->checkWechatLoginStatus(sessionId), d,
                       [d, sessionId](AuthStore::WechatStatus status) {
                           // The captured id is handed back with the status, so the dialog's
                           // two-argument overload can compare it with the attempt it currently
                           // waits on.
                           d->wechatPollAnswered(sessionId, dialogStatus(status));
                       });
    });
    connect(d, &SignInDialog::wechatPageOpenRequested, this, &SignInController::openWechatPage);
}

void SignInController::openWechatPage(const QUrl& url) {
    // opened is false when the host or QDesktopServices reports that the page could not be opened.
    const bool opened = m_host ? m_host->openUrl(url) : QDesktopServices::openUrl(url);
    if (!opened)
        qCWarning(lcService) << "could not open the WeChat sign-in page";
    // The dialog is told the outcome in both cases, so its QR view can react to a page that did
    // not open.
    m_dialog->wechatPageOpened(opened);
}

} // namespace mireva
