#pragma once

#include "SignInRules.h"
#include "core/Clock.h"

#include <QList>
#include <QUrl>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace mireva {

class Appearance;
class WebFrameLoader;
class WechatQrView;

// The sign-in dialog's card: register, sign in by password, SMS code or WeChat QR code,
// and reset a forgotten password. It validates what the user typed and asks for the work
// through its signals; whoever holds the session does it and reports back through the
// *Finished / wechat* slots. It does no I/O of its own.
class SignInDialog : public QWidget {
    Q_OBJECT
public:
    using Mode = signin::Mode;
    using Method = signin::Method;
    enum class WechatStatus { Success, Error, Pending };

    static constexpr int CodeCountdownSeconds = 60;
    static constexpr int ResetDoneMs = 2000;
    static constexpr int WechatPollMs = 2000;
    static constexpr int WechatTimeoutMs = 180000;

    SignInDialog(Clock* clock, Appearance& appearance, QWidget* parent = nullptr);
    ~SignInDialog() override;

    // Where the QR page's embedded frame comes from; none (the default): the browser.
    void setWebFrames(WebFrameLoader* webFrames);

    // The hint bar's text (shown in mode "login" when not empty).
    void setPrompt(const QString& prompt);

    // Answers to the requests below. error: none when it succeeded, else the failure's
    // message (empty when it had none: the dialog's default text is shown).
    void codeRequestFinished(const std::optional<QString>& error);
    void submitFinished(const std::optional<QString>& error);
    void wechatUrlReceived(const QUrl& url, const QString& sessionId);
    void wechatUrlFailed(const QString& error);
    // Whether the QR page could be opened (the answer to wechatPageOpenRequested()).
    void wechatPageOpened(bool opened);
    void wechatPollAnswered(WechatStatus status);
    // The same for the poll of one handle: an answer for a handle the dialog no longer
    // polls (the user went back and started again) is dropped.
    void wechatPollAnswered(const QString& sessionId, WechatStatus status);
    // The dialog was closed, for any reason: WeChat timers stop and the QR view goes.
    void dialogClosed();

    // State, for the page and for tests.
    Mode mode() const { return m_mode; }
    Method method() const { return m_method; }
    QString error() const;
    bool isBusy() const { return m_busy; }
    bool isWaiting() const { return m_waiting; }
    int countdown() const { return m_countdown; }
    bool isQrViewShown() const;
    bool isResetDoneShown() const;
    QUrl wechatUrl() const;

    // Where typing starts: the first empty field that shows (the phone field by default).
    QLineEdit* firstField() const;
    // The "请填写此字段。" bubble of the last submit shows.
    bool isRequiredHintShown() const { return m_requiredHintShown; }
    QLineEdit* phoneField() const { return m_phone; }
    QLineEdit* passwordField() const { return m_password; }
    QLineEdit* confirmField() const { return m_confirm; }
    QLineEdit* codeField() const { return m_code; }
    QPushButton* sendCodeButton() const { return m_sendCode; }
    QPushButton* submitButton() const { return m_submit; }
    QWidget* submitSpinner() const { return m_submitSpinner; }
    QToolButton* wechatButton() const { return m_wechat; }
    QToolButton* closeButton() const { return m_close; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    QLabel* promptLabel() const { return m_prompt; }
    QWidget* promptBar() const { return m_promptBar; }
    QLabel* promptIcon() const { return m_promptIcon; }
    QPushButton* passwordTab() const { return m_tabPassword; }
    QPushButton* smsTab() const { return m_tabSms; }
    QPushButton* backLink() const { return m_back; }
    QPushButton* forgotLink() const { return m_forgot; }
    QWidget* otherMethods() const { return m_other; }
    QLabel* otherMethodsLabel() const { return m_otherLabel; }
    WechatQrView* qrView() const { return m_qrView; }
    QWidget* qrWaiting() const;
    QWidget* qrSpinner() const;
    QLabel* qrFrame() const;
    QPushButton* qrBackLink() const;
    // The consent line: its words, then the two documents as link buttons.
    QWidget* consentLine() const { return m_consentLine; }
    QLabel* consentLabel() const { return m_consent; }
    QPushButton* termsLink() const { return m_terms; }
    QPushButton* privacyLink() const { return m_privacy; }
    QLabel* switchLabel() const { return m_switch; }
    QPushButton* switchLink() const { return m_switchLink; }

    // The controls' actions.
    void choosePassword();
    void chooseSms();
    void forgotPassword();
    void backToLogin();
    void switchMode();
    void requestCode();
    void submit();
    void startWechat();
    void leaveQrView();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void closeRequested();
    void codeRequested(SignInDialog::Mode mode, const QString& phone);
    void loginRequested(const QString& phone, const QString& password);
    void smsLoginRequested(const QString& phone, const QString& code);
    void registerRequested(const QString& phone, const QString& password, const QString& code);
    void resetRequested(const QString& phone, const QString& code, const QString& newPassword);
    void wechatUrlRequested();
    void wechatPollRequested(const QString& sessionId);
    // Without an embedded web frame the QR page opens in the system browser; whoever opens
    // it answers with wechatPageOpened(). Not sent while the page shows in the dialog.
    void wechatPageOpenRequested(const QUrl& url);
    void legalDocumentRequested(const QString& type); // "terms" or "privacy"

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void restyle();
    void showView(QWidget* view);
    void setError(const QString& error);
    void clearFields(bool phone);
    void stopCountdown();
    void startCountdown();
    void stopWechat();
    void setBusy(bool busy);
    bool requireFilled();
    void hideRequiredHint();

    Clock* m_clock;
    Appearance& m_appearance;
    Mode m_mode = Mode::Login;
    Method m_method = Method::Password;
    std::optional<Mode> m_submitting;
    Method m_submittingMethod = Method::Password;
    bool m_busy = false;
    bool m_waiting = false;
    bool m_requiredHintShown = false;
    int m_countdown = 0;
    QString m_wechatSession;
    Clock::TimerId m_countdownTimer = Clock::NoTimer;
    Clock::TimerId m_resetTimer = Clock::NoTimer;
    Clock::TimerId m_pollTimer = Clock::NoTimer;
    Clock::TimerId m_timeoutTimer = Clock::NoTimer;

    QStackedWidget* m_views;
    QWidget* m_formView;
    WechatQrView* m_qrView;
    QToolButton* m_close;
    QLabel* m_title;
    QLabel* m_subtitle;
    QWidget* m_promptBar;
    QLabel* m_promptIcon;
    QLabel* m_prompt;
    QWidget* m_formBody;
    QWidget* m_resetDone;
    QWidget* m_tabs;
    QPushButton* m_tabPassword;
    QPushButton* m_tabSms;
    QPushButton* m_back;
    QLineEdit* m_phone;
    QWidget* m_codeRow;
    QLineEdit* m_code;
    QPushButton* m_sendCode;
    QLineEdit* m_password;
    QLineEdit* m_confirm;
    QLabel* m_error;
    QPushButton* m_submit;
    QWidget* m_submitSpinner;
    QPushButton* m_forgot;
    QLabel* m_switch;
    QPushButton* m_switchLink;
    QWidget* m_other;
    QLabel* m_otherLabel;
    QList<QWidget*> m_dividerLines;
    QToolButton* m_wechat;
    QWidget* m_consentLine;
    QLabel* m_consent;
    QPushButton* m_terms;
    QPushButton* m_privacy;
};

} // namespace mireva
