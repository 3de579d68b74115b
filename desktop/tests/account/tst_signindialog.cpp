/*
 * Drives the sign-in dialog through Qt Test, one fresh fixture per slot, so no state carries from
 * one case to the next. The Dialog fixture wires in-memory storage, settings, the app store and
 * appearance into a shown SignInDialog that reads a ManualClock. Timers such as the reset-done
 * panel, the code countdown and WeChat polling therefore move only when a case calls
 * clock.advance. Each case picks a mode (switchMode, forgotPassword, chooseSms), fills fields,
 * submits, and then plays the service's answer back through submitFinished, codeRequestFinished or
 * the wechat* slots, while Requests or a QSignalSpy records what the dialog asked for. The last
 * cases drive LegalDocumentViewer through AppStore's legal-modal state.
 */
#include "account/SignInDialog.h"
#include "account/WechatQrView.h"
#include "core/AppStore.h"
#include "core/LocalStorage.h"
#include "core/SettingsStore.h"
#include "fakes/ManualClock.h"
#include "shell/LegalDocumentViewer.h"
#include "ui/Appearance.h"
#include "ui/WebFrame.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>
#include <QToolTip>
#include <QWheelEvent>

#include <memory>

using namespace mireva;
using Mode = SignInDialog::Mode;

// Registers Mode with the meta-type system, so it can be a QTest data column and be read back from
// QSignalSpy arguments with value<Mode>().
Q_DECLARE_METATYPE(SignInDialog::Mode)

namespace {

// Members are built in declaration order, not in the order of the init list: clock, storage, view,
// settings, app, appearance, dialog. Destruction runs in reverse, so the dialog goes first and the
// clock and stores it was given outlive it.
struct Dialog {
    // The init list follows the declaration order, so each member is built after everything it is
    // handed: view gets the raw storage pointer, settings and app get the view, and the dialog
    // gets the clock and the appearance.
    Dialog()
        : storage(LocalStorage::inMemory())
        , view(storage.get())
        , settings(&view)
        , app(&view)
        , appearance(settings, [] { return false; })
        , dialog(&clock, appearance) {
        // The dialog is shown and activated before any check, because isVisible is false for
        // widgets of an unshown window and keyboard focus only lands in the active window.
        dialog.show();
        dialog.activateWindow();
        // Focus checks such as hasFocus and QApplication::focusWidget depend on this wait having
        // seen the window become active.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
    }
    // Sets all four fields whatever the mode, so hidden fields can hold text too. setText passes
    // through the same digit filters as typing, so phone and code values are trimmed here as well.
    void fill(const QString& phone, const QString& password, const QString& confirm, const QString& code) {
        dialog.phoneField()->setText(phone);
        dialog.passwordField()->setText(password);
        dialog.confirmField()->setText(confirm);
        dialog.codeField()->setText(code);
    }

    // Hands-driven time source: passed to the dialog by address, so every countdown and poll is
    // stepped explicitly by advance(ms).
    ManualClock clock;
    // Owns the in-memory storage; view keeps only a raw pointer to it, which is why storage is
    // declared before view.
    std::unique_ptr<LocalStorage> storage;
    StorageView view;
    SettingsStore settings;
    AppStore app;
    Appearance appearance;
    SignInDialog dialog;
};

// The signal a submission emitted, as "name(args)"; empty when none.
struct Requests {
    // Every request signal appends one line whose words are the signal's short name followed by
    // its arguments in emission order. For example, a reset logs "reset <phone> <code>
    // <password>", with the code before the password. A code request logs its mode as int(mode),
    // so cases compare against the same int(Mode::...) formatting.
    explicit Requests(SignInDialog& d) {
        QObject::connect(&d, &SignInDialog::loginRequested,
                         [this](auto p, auto pw) { log << "login " + p + " " + pw; });
        QObject::connect(&d, &SignInDialog::smsLoginRequested,
                         [this](auto p, auto c) { log << "sms " + p + " " + c; });
        QObject::connect(&d, &SignInDialog::registerRequested,
                         [this](auto p, auto pw, auto c) { log << "register " + p + " " + pw + " " + c; });
        QObject::connect(&d, &SignInDialog::resetRequested,
                         [this](auto p, auto c, auto pw) { log << "reset " + p + " " + c + " " + pw; });
        QObject::connect(&d, &SignInDialog::codeRequested,
                         [this](Mode m, auto p) { log << QStringLiteral("code %1 %2").arg(int(m)).arg(p); });
    }
    // One entry per emitted request, in emission order; stays empty when validation blocks the
    // submission.
    QStringList log;
};

} // namespace

// Each private slot is a Qt Test case; slots named X_data feed rows to the slot X, which reads
// them with QFETCH.
class TestSignInDialog : public QObject {
    Q_OBJECT
private slots:
    // steps picks how the mode is reached: 0 stays in the default login, 1 calls switchMode, 2
    // calls forgotPassword. The consent texts end in a space because the two document links follow
    // them on the same line.
    void textsPerMode_data() {
        QTest::addColumn<int>("steps"); // 0 login, 1 register, 2 reset
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("submit");
        QTest::addColumn<QString>("switchText");
        QTest::addColumn<QString>("consent");
        QTest::addColumn<QString>("passwordPlaceholder");
        QTest::newRow("login") << 0 << "欢迎回来"
                               << "请登录您的账号以同步数据"
                               << "登录 Mireva"
                               << "还没有账号？立即注册"
                               << "登录即代表您同意 "
                               << "请输入密码";
        QTest::newRow("register") << 1 << "加入 Mireva"
                                  << "创建一个新账号开始您的任务管理"
                                  << "注册新账号"
                                  << "已有账号？点击登录"
                                  << "注册即代表您同意 "
                                  << "设置密码 (不少于6位，含字母和数字)";
        QTest::newRow("reset") << 2 << "重置密码"
                               << "通过短信验证码重置您的密码"
                               << "重置密码"
                               << "想起密码了？点击登录"
                               << "重置密码即代表您同意 "
                               << "输入新密码 (不少于6位，含字母和数字)";
    }
    // Besides the per-mode texts, checks which fields appear: code and confirmation appear only
    // outside login, and the WeChat button is hidden only in reset.
    void textsPerMode() {
        QFETCH(int, steps);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(QString, submit);
        QFETCH(QString, switchText);
        QFETCH(QString, consent);
        QFETCH(QString, passwordPlaceholder);
        Dialog d;
        // switchMode from the default login lands in register.
        if (steps == 1)
            d.dialog.switchMode();
        // forgotPassword from login lands in reset.
        if (steps == 2)
            d.dialog.forgotPassword();
        QCOMPARE(d.dialog.titleLabel()->text(), title);
        QCOMPARE(d.dialog.subtitleLabel()->text(), subtitle);
        QCOMPARE(d.dialog.submitButton()->text(), submit);
        // The switch prompt is a plain label followed by a clickable link, so the expected text is
        // compared against both joined.
        QCOMPARE(d.dialog.switchLabel()->text() + d.dialog.switchLink()->text(), switchText);
        QCOMPARE(d.dialog.consentLabel()->text(), consent);
        QCOMPARE(d.dialog.termsLink()->text(), QStringLiteral("服务协议"));
        QCOMPARE(d.dialog.privacyLink()->text(), QStringLiteral("隐私政策"));
        QCOMPARE(d.dialog.passwordField()->placeholderText(), passwordPlaceholder);
        QCOMPARE(d.dialog.phoneField()->placeholderText(), QStringLiteral("手机号"));
        QCOMPARE(d.dialog.codeField()->isVisible(), steps != 0);
        QCOMPARE(d.dialog.confirmField()->isVisible(), steps != 0);
        QCOMPARE(d.dialog.wechatButton()->isVisible(), steps != 2);
        QCOMPARE(d.dialog.wechatButton()->toolTip(), QStringLiteral("微信登录"));
    }

    // In login, choosing SMS swaps the password for the code: the code field shows, while both
    // password fields hide.
    void smsSignInShowsTheCodeAndNoPassword() {
        Dialog d;
        d.dialog.chooseSms();
        QVERIFY(d.dialog.codeField()->isVisible());
        QVERIFY(!d.dialog.passwordField()->isVisible());
        QVERIFY(!d.dialog.confirmField()->isVisible());
        QCOMPARE(d.dialog.codeField()->placeholderText(), QStringLiteral("短信验证码"));
    }

    // Worked rows: "138-1234 5678" keeps its digits as "13812345678". In the "too long" row the
    // phone is cut to 11 digits and the code to 6 ("12345678" becomes "123456"). "+86 138a" drops
    // the plus, the space and the letter, leaving "86138", so no country prefix is recognised.
    void fieldsKeepOnlyDigits_data() {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("phoneKept");
        QTest::addColumn<QString>("codeKept");
        QTest::newRow("dashes and spaces") << "138-1234 5678"
                                           << "12 34"
                                           << "13812345678"
                                           << "1234";
        QTest::newRow("too long") << "1381234567890"
                                  << "12345678"
                                  << "13812345678"
                                  << "123456";
        QTest::newRow("letters") << "+86 138a"
                                 << "x1"
                                 << "86138"
                                 << "1";
    }
    // Switches to register first, so both the phone field and the visible code field are in play.
    void fieldsKeepOnlyDigits() {
        QFETCH(QString, phone);
        QFETCH(QString, code);
        QFETCH(QString, phoneKept);
        QFETCH(QString, codeKept);
        Dialog d;
        d.dialog.switchMode();
        // Uses setText rather than key clicks: the filter must also rewrite programmatic input,
        // and text() reads back the filtered value.
        d.dialog.phoneField()->setText(phone);
        d.dialog.codeField()->setText(code);
        QCOMPARE(d.dialog.phoneField()->text(), phoneKept);
        QCOMPARE(d.dialog.codeField()->text(), codeKept);
    }

    // Rows pin the order of checks as well as each rule. The phone is checked before the password
    // ("phone before password" has both wrong, and only the phone error shows). In register the
    // password rule is checked before the mismatch. SMS login skips the password rule, and its
    // two-digit code "12" passes, so submit sets no code length. A row with an empty error expects
    // exactly one request line.
    void validation_data() {
        QTest::addColumn<int>("mode");          // 0 login+password, 1 login+sms, 2 register, 3 reset
        QTest::addColumn<QStringList>("input"); // phone, password, confirm, code
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("request");
        const QString rule = QStringLiteral("密码必须同时包含数字和英文字母，且长度不少于6位");
        // 11 digits but the second digit is 2; phoneTest_data shows a second digit must be 3 or
        // more.
        QTest::newRow("second digit 2")
            << 0 << QStringList{"12812345678", "abc123", "", ""} << "请输入有效的手机号"
            << "";
        // Only ten digits, so the phone check fails before the password is looked at.
        QTest::newRow("ten digits") << 0 << QStringList{"1381234567", "abc123", "", ""}
                                    << "请输入有效的手机号"
                                    << "";
        QTest::newRow("six letters") << 0 << QStringList{"13812345678", "abcdef", "", ""} << rule << "";
        QTest::newRow("six digits") << 0 << QStringList{"13812345678", "123456", "", ""} << rule << "";
        QTest::newRow("five characters") << 0 << QStringList{"13812345678", "ab123", "", ""} << rule << "";
        // The shortest passing password: six characters with both letters and digits, so the login
        // request goes out.
        QTest::newRow("three letters three digits") << 0 << QStringList{"13812345678", "abc123", "", ""} << ""
                                                    << "login 13812345678 abc123";
        QTest::newRow("phone before password")
            << 0 << QStringList{"12812345678", "abc", "", ""} << "请输入有效的手机号"
            << "";
        // Mode 1 leaves the password empty, and the request carries the phone and the code only.
        QTest::newRow("sms skips the password rule") << 1 << QStringList{"19912345678", "", "", "12"} << ""
                                                     << "sms 19912345678 12";
        QTest::newRow("register mismatch")
            << 2 << QStringList{"13812345678", "abc123", "abc124", "123456"} << "两次输入的密码不一致"
            << "";
        // "abcdef" breaks the rule and also differs from the confirmation; the rule error wins.
        QTest::newRow("register rule before mismatch")
            << 2 << QStringList{"13812345678", "abcdef", "abc124", "123456"} << rule << "";
        QTest::newRow("register") << 2 << QStringList{"13812345678", "abc123", "abc123", "123456"} << ""
                                  << "register 13812345678 abc123 123456";
        // Reset applies the same rule to the new password; a one-digit code is enough to reach
        // that check.
        QTest::newRow("reset rule") << 3 << QStringList{"13812345678", "abcdef", "abcdef", "1"} << rule << "";
        QTest::newRow("reset mismatch")
            << 3 << QStringList{"13812345678", "abc123", "abc12", "1"} << "两次输入的密码不一致"
            << "";
        // The reset log puts the code "1" before the password, following the argument order of
        // resetRequested.
        QTest::newRow("reset") << 3 << QStringList{"13812345678", "abc123", "abc123", "1"} << ""
                               << "reset 13812345678 1 abc123";
    }
    // Enter in the phone field stands in for pressing submit. Afterwards a passing form must be
    // busy with its submit button disabled. A failing one emits nothing, shows its error, stays
    // idle and keeps submit enabled.
    void validation() {
        QFETCH(int, mode);
        QFETCH(QStringList, input);
        QFETCH(QString, error);
        QFETCH(QString, request);
        Dialog d;
        Requests requests(d.dialog);
        // Mode numbers here differ from steps elsewhere: 1 is the SMS login method, 2 register and
        // 3 reset.
        if (mode == 1)
            d.dialog.chooseSms();
        if (mode == 2)
            d.dialog.switchMode();
        if (mode == 3)
            d.dialog.forgotPassword();
        d.fill(input[0], input[1], input[2], input[3]);
        QTest::keyClick(d.dialog.phoneField(), Qt::Key_Return); // Enter submits
        QCOMPARE(d.dialog.error(), error);
        // An empty expected request means an empty log, not a log holding one empty line.
        QCOMPARE(requests.log, request.isEmpty() ? QStringList() : QStringList{request});
        QCOMPARE(d.dialog.isBusy(), !request.isEmpty());
        QCOMPARE(d.dialog.submitButton()->isEnabled(), request.isEmpty());
    }

    // An empty required field stops submission with no request and no error text. Instead, focus
    // moves to the empty field, here the register code, which needs the fixture's active window.
    void emptyRequiredFieldBlocksSubmitting() {
        Dialog d;
        Requests requests(d.dialog);
        d.dialog.switchMode();
        d.fill("13812345678", "abc123", "abc123", "");
        d.dialog.submit();
        QVERIFY(requests.log.isEmpty());
        QVERIFY(d.dialog.error().isEmpty());
        QVERIFY(d.dialog.codeField()->hasFocus());
    }

    // The bubble of an empty field goes when the field is typed into or an answer shows.
    void theRequiredBubbleDoesNotOutstayItsField_data() {
        // then names how the hint is made to leave: real typing, a failed service answer after a
        // valid submit, or closing the dialog.
        QTest::addColumn<QString>("then");
        QTest::newRow("typing") << "type";
        QTest::newRow("a failed answer") << "answer";
        QTest::newRow("closing") << "close";
    }
    // Login with a phone but no password shows the required-field bubble as a tool tip.
    // QTRY_VERIFY is used because the tool tip appears and hides through the event loop, so the
    // check is retried while events are processed.
    void theRequiredBubbleDoesNotOutstayItsField() {
        QFETCH(QString, then);
        Dialog d;
        d.fill("13812345678", "", "", "");
        d.dialog.submit();
        QVERIFY(d.dialog.isRequiredHintShown());
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QStringLiteral("请填写此字段。"));
        if (then == "type") {
            // Key clicks send real key events into the field, so the hint must react to typing,
            // not only to a later submit.
            QTest::keyClicks(d.dialog.passwordField(), "abc123");
        } else if (then == "answer") {
            // The password is filled so the second submit passes validation and goes busy; the
            // failure answer then replaces the bubble with the error text.
            d.dialog.passwordField()->setText("abc123");
            d.dialog.submit();
            d.dialog.submitFinished(QStringLiteral("手机号或密码错误"));
            QCOMPARE(d.dialog.error(), QStringLiteral("手机号或密码错误"));
        } else {
            // Closing must clear the bubble too, or the tool tip would float on with nothing under
            // it.
            d.dialog.dialogClosed();
        }
        QVERIFY(!d.dialog.isRequiredHintShown());
        QTRY_VERIFY(!QToolTip::isVisible());
    }

    void newPasswordsReadTheWholeRule_data() {
        QTest::addColumn<int>("steps");
        QTest::newRow("register") << 1;
        QTest::newRow("reset") << 2;
    }
    // Both new-password forms must spell out the rule: the placeholder names the length 6, letters
    // and digits. The accessible description carries the same full sentence that validation shows
    // as its error.
    void newPasswordsReadTheWholeRule() {
        QFETCH(int, steps);
        Dialog d;
        if (steps == 1)
            d.dialog.switchMode();
        else
            d.dialog.forgotPassword();
        const QString placeholder = d.dialog.passwordField()->placeholderText();
        QVERIFY(placeholder.contains("6") && placeholder.contains("字母") && placeholder.contains("数字"));
        QCOMPARE(d.dialog.passwordField()->accessibleDescription(),
                 QStringLiteral("密码必须同时包含数字和英文字母，且长度不少于6位"));
    }

    // Focus starts on the submit button, which the done panel hides. While the panel shows, focus
    // sits on the close button so it stays inside the dialog. Once ResetDoneMs has passed and the
    // login form is back, focus moves to the phone field.
    void theFocusStaysInTheDialogWhileAResetIsDone() {
        Dialog d;
        d.dialog.forgotPassword();
        d.fill("13812345678", "abc123", "abc123", "654321");
        d.dialog.submitButton()->setFocus();
        d.dialog.submit();
        d.dialog.submitFinished(std::nullopt);
        QCOMPARE(QApplication::focusWidget(), d.dialog.closeButton());
        d.clock.advance(SignInDialog::ResetDoneMs);
        QCOMPARE(QApplication::focusWidget(), d.dialog.phoneField());
    }

    // An empty service message shows the default for the mode, and a non-empty one is shown word
    // for word; modes are numbered as in validation.
    void failuresShowTheMessageOrTheDefault_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("login default") << 0 << ""
                                       << "登录失败";
        QTest::newRow("sms login default") << 1 << ""
                                           << "登录失败";
        QTest::newRow("register default") << 2 << ""
                                          << "注册失败";
        QTest::newRow("reset default") << 3 << ""
                                       << "重置密码失败";
        QTest::newRow("service message") << 0 << "操作过于频繁，请等待15分钟后再试"
                                         << "操作过于频繁，请等待15分钟后再试";
    }
    void failuresShowTheMessageOrTheDefault() {
        QFETCH(int, mode);
        QFETCH(QString, message);
        QFETCH(QString, shown);
        Dialog d;
        Requests requests(d.dialog);
        if (mode == 1)
            d.dialog.chooseSms();
        if (mode == 2)
            d.dialog.switchMode();
        if (mode == 3)
            d.dialog.forgotPassword();
        // All four fields are filled with passing values, so every mode's validation lets the
        // first submit through.
        d.fill("13812345678", "abc123", "abc123", "123456");
        d.dialog.submit();
        d.dialog.submit(); // busy: a second submission is blocked
        QCOMPARE(requests.log.size(), 1);
        // The empty string from the data row counts as a failure with no text, unlike
        // std::nullopt, which other cases use for success.
        d.dialog.submitFinished(message);
        QVERIFY(!d.dialog.isBusy());
        QCOMPARE(d.dialog.error(), shown);
        // The phone survives a failure so the user can retry without retyping it.
        QCOMPARE(d.dialog.phoneField()->text(), QStringLiteral("13812345678")); // kept for a retry
    }

    // A successful password login empties the phone field and leaves no error.
    void signingInClearsPhoneAndCode() {
        Dialog d;
        d.fill("13812345678", "abc123", "", "");
        d.dialog.submit();
        d.dialog.submitFinished(std::nullopt);
        QVERIFY(d.dialog.phoneField()->text().isEmpty());
        QVERIFY(d.dialog.error().isEmpty());
    }

    // The panel lasts exactly 2000 ms: at 1999 ms it is still shown and the mode is still reset.
    // One more millisecond hides it, returns to login and leaves all four fields empty.
    void successfulResetShowsTheDonePanelFor2s() {
        Dialog d;
        d.dialog.forgotPassword();
        d.fill("13812345678", "abc123", "abc123", "654321");
        d.dialog.submit();
        d.dialog.submitFinished(std::nullopt);
        QVERIFY(d.dialog.isResetDoneShown());
        d.clock.advance(1999);
        QVERIFY(d.dialog.isResetDoneShown());
        QCOMPARE(d.dialog.mode(), Mode::ResetPassword);
        d.clock.advance(1);
        QVERIFY(!d.dialog.isResetDoneShown());
        QCOMPARE(d.dialog.mode(), Mode::Login);
        for (QLineEdit* f :
             {d.dialog.phoneField(), d.dialog.passwordField(), d.dialog.confirmField(), d.dialog.codeField()})
            QVERIFY(f->text().isEmpty());
    }

    // The send button enables as soon as the phone has 11 digits, even an invalid one like
    // "12812345678"; the full check only runs on click and shows the phone error. A valid phone
    // emits one code request tagged with Register. The countdown starts only when the request
    // succeeds (nullopt) and shows 60s. It then counts down: 1000 ms gives 59s, 58000 ms more
    // (59000 in total) gives 1s, and at 60000 ms the button is back to its idle text and enabled.
    void codeRequestAndCountdown() {
        Dialog d;
        Requests requests(d.dialog);
        d.dialog.switchMode();
        QPushButton* send = d.dialog.sendCodeButton();
        QCOMPARE(send->text(), QStringLiteral("获取验证码"));
        d.dialog.phoneField()->setText("1381234567");
        QVERIFY(!send->isEnabled());
        d.dialog.phoneField()->setText("12812345678");
        QVERIFY(send->isEnabled());
        QTest::mouseClick(send, Qt::LeftButton);
        QCOMPARE(d.dialog.error(), QStringLiteral("请输入有效的手机号"));
        d.dialog.phoneField()->setText("13812345678");
        QTest::mouseClick(send, Qt::LeftButton);
        QCOMPARE(requests.log, QStringList{QStringLiteral("code %1 13812345678").arg(int(Mode::Register))});
        QVERIFY(d.dialog.error().isEmpty());
        d.dialog.codeRequestFinished(std::nullopt);
        // The countdown starts from the service's success, not from the click, so a failed request
        // never locks the button.
        QCOMPARE(send->text(), QStringLiteral("60s 后可重试"));
        QVERIFY(!send->isEnabled());
        d.clock.advance(1000);
        QCOMPARE(send->text(), QStringLiteral("59s 后可重试"));
        d.clock.advance(58000);
        QCOMPARE(send->text(), QStringLiteral("1s 后可重试"));
        d.clock.advance(1000);
        QCOMPARE(send->text(), QStringLiteral("获取验证码"));
        QVERIFY(send->isEnabled());
    }

    // A refused request shows the service message, or the default when it is empty, and starts no
    // countdown.
    void refusedCodeRequestStartsNoCountdown_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("default") << ""
                                 << "发送验证码失败";
        QTest::newRow("message") << "手机号已注册"
                                 << "手机号已注册";
    }
    void refusedCodeRequestStartsNoCountdown() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        Dialog d;
        d.dialog.chooseSms();
        d.dialog.phoneField()->setText("13812345678");
        // requestCode is the slot behind the send button; in SMS login it emits codeRequested for
        // the typed phone.
        d.dialog.requestCode();
        d.dialog.codeRequestFinished(message);
        QCOMPARE(d.dialog.error(), shown);
        QCOMPARE(d.dialog.countdown(), 0);
        QVERIFY(d.dialog.sendCodeButton()->isEnabled());
    }

    // The code request names the flow it serves: SMS login sends Login, register sends Register
    // and reset sends ResetPassword.
    void codeRequestsNameTheirMode_data() {
        QTest::addColumn<int>("steps");
        QTest::addColumn<Mode>("mode");
        QTest::newRow("sms login") << 0 << Mode::Login;
        QTest::newRow("register") << 1 << Mode::Register;
        QTest::newRow("reset") << 2 << Mode::ResetPassword;
    }
    void codeRequestsNameTheirMode() {
        QFETCH(int, steps);
        QFETCH(Mode, mode);
        Dialog d;
        if (steps == 0)
            d.dialog.chooseSms();
        if (steps == 1)
            d.dialog.switchMode();
        if (steps == 2)
            d.dialog.forgotPassword();
        // The spy is attached after the mode change, so only the code request is counted;
        // at(0).at(0) is its first argument, the mode.
        QSignalSpy spy(&d.dialog, &SignInDialog::codeRequested);
        d.dialog.phoneField()->setText("13812345678");
        d.dialog.requestCode();
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).value<Mode>(), mode);
    }

    // Walks one chain of mode changes. chooseSms drops the error and the password, and
    // choosePassword drops the code. switchMode during a running countdown keeps the phone but
    // stops the countdown. switchMode toggles login and register, and it also leaves reset for
    // login, as backToLogin does.
    void modeChangesClearTheRightFields() {
        Dialog d;
        d.fill("13812345678", "abc123", "", "");
        d.dialog.submit();
        // A failure answer with text "x" leaves an error for chooseSms to clear.
        d.dialog.submitFinished(QStringLiteral("x"));
        d.dialog.chooseSms(); // clears error and password
        QVERIFY(d.dialog.error().isEmpty());
        QVERIFY(d.dialog.passwordField()->text().isEmpty());
        d.dialog.codeField()->setText("12");
        d.dialog.choosePassword(); // clears the code
        QVERIFY(d.dialog.codeField()->text().isEmpty());
        d.dialog.phoneField()->setText("13812345678");
        d.dialog.requestCode();
        // A successful code request starts the 60 s countdown, which switchMode must then stop.
        d.dialog.codeRequestFinished(std::nullopt);
        d.dialog.switchMode(); // register: phone stays, countdown stops
        QCOMPARE(d.dialog.mode(), Mode::Register);
        QCOMPARE(d.dialog.phoneField()->text(), QStringLiteral("13812345678"));
        QCOMPARE(d.dialog.countdown(), 0);
        d.dialog.switchMode();
        QCOMPARE(d.dialog.mode(), Mode::Login);
        d.dialog.forgotPassword();
        QCOMPARE(d.dialog.mode(), Mode::ResetPassword);
        d.dialog.switchMode();
        QCOMPARE(d.dialog.mode(), Mode::Login);
        d.dialog.forgotPassword();
        d.dialog.backToLogin();
        QCOMPARE(d.dialog.mode(), Mode::Login);
    }

    // The prompt is hidden until setPrompt gives it text, and it shows only in login; switching to
    // register hides it again.
    void promptShowsInLoginModeOnly() {
        Dialog d;
        QVERIFY(!d.dialog.promptLabel()->isVisible());
        d.dialog.setPrompt(QStringLiteral("请先登录后再使用此功能"));
        QVERIFY(d.dialog.promptLabel()->isVisible());
        d.dialog.switchMode();
        QVERIFY(!d.dialog.promptLabel()->isVisible());
    }

    // The documents are buttons a screen reader names and the keyboard presses.
    void consentLinksOpenTheDocuments_data() {
        // name is the accessible name searched for; type is the string legalDocumentRequested must
        // carry.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::newRow("terms") << "服务协议"
                               << "terms";
        QTest::newRow("privacy") << "隐私政策"
                                 << "privacy";
    }
    // The link is found through its accessible name rather than a getter, so the case proves a
    // screen reader can find it. It must have the Button role and accept Tab focus, and Space
    // while focused must emit legalDocumentRequested once with the document type.
    void consentLinksOpenTheDocuments() {
        QFETCH(QString, name);
        QFETCH(QString, type);
        Dialog d;
        QSignalSpy spy(&d.dialog, &SignInDialog::legalDocumentRequested);
        QPushButton* link = nullptr;
        for (auto* b : d.dialog.consentLine()->findChildren<QPushButton*>())
            if (QAccessible::queryAccessibleInterface(b)->text(QAccessible::Name) == name)
                link = b;
        QVERIFY(link);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(link);
        QCOMPARE(iface->role(), QAccessible::Button);
        QVERIFY(link->focusPolicy() & Qt::TabFocus);
        link->setFocus();
        // Saves a picture of the focused link only when MIREVA_SCREENSHOT_DIR is set and
        // non-empty; the file name ends in the document type.
        if (const QByteArray dir = qgetenv("MIREVA_SCREENSHOT_DIR"); !dir.isEmpty())
            QVERIFY(d.dialog.grab().save(QString::fromLocal8Bit(dir) + "/signin-consent-" + type + ".png"));
        QTest::keyClick(link, Qt::Key_Space);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), type);
    }

    // The WeChat button emits wechatUrlRequested once and enters waiting, which disables it. A
    // failure shows the message after a fixed prefix, leaves no QR view and ends the waiting
    // state, so the button works again.
    void wechatLinkFailure() {
        Dialog d;
        QSignalSpy asked(&d.dialog, &SignInDialog::wechatUrlRequested);
        QTest::mouseClick(d.dialog.wechatButton(), Qt::LeftButton);
        QCOMPARE(asked.size(), 1);
        QVERIFY(d.dialog.isWaiting());
        QVERIFY(!d.dialog.wechatButton()->isEnabled());
        d.dialog.wechatUrlFailed(QStringLiteral("操作过于频繁，请等待15分钟后再试"));
        QCOMPARE(d.dialog.error(), QStringLiteral("错误: 操作过于频繁，请等待15分钟后再试"));
        QVERIFY(!d.dialog.isQrViewShown());
        QVERIFY(!d.dialog.isWaiting());
        QVERIFY(d.dialog.wechatButton()->isEnabled());
    }

    // Polls fall due every 2000 ms after the address arrives. "success" answers at 6000 ms after
    // polls at 2000, 4000 and 6000, which makes 3. "error" answers at 4000 ms after 2 polls. In
    // the last row every answer is pending: polls at 2000 through 178000 make 89, and the one due
    // at 180000 loses to the time-out. The status column is unused when answerAfterMs is -1.
    void wechatPolling_data() {
        QTest::addColumn<int>("answerAfterMs"); // -1: keep answering "pending"
        QTest::addColumn<int>("status");        // SignInDialog::WechatStatus
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("polls");
        QTest::newRow("success") << 6000 << int(SignInDialog::WechatStatus::Success) << "" << 3;
        QTest::newRow("error") << 4000 << int(SignInDialog::WechatStatus::Error) << "微信登录超时或失败" << 2;
        // Poll and time-out fall due together at 180 s; the time-out ends it first.
        QTest::newRow("pending until the time-out") << -1 << 0 << "微信登录超时，请重试" << 89;
    }
    // Receiving the address shows the QR view, stores the address and asks once to open it. At
    // 1999 ms no poll has gone out yet. Whatever ends the wait, the view closes, the address is
    // cleared, waiting stops and the expected error shows.
    void wechatPolling() {
        QFETCH(int, answerAfterMs);
        QFETCH(int, status);
        QFETCH(QString, error);
        QFETCH(int, polls);
        Dialog d;
        QSignalSpy opened(&d.dialog, &SignInDialog::wechatPageOpenRequested);
        QSignalSpy polled(&d.dialog, &SignInDialog::wechatPollRequested);
        d.dialog.startWechat();
        const QUrl url(QStringLiteral("http://127.0.0.1:8787/wechat/qr?state=s1"));
        d.dialog.wechatUrlReceived(url, QStringLiteral("s1"));
        QVERIFY(d.dialog.isQrViewShown());
        QCOMPARE(d.dialog.wechatUrl(), url);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.at(0).at(0).toUrl(), url);
        d.clock.advance(1999);
        QCOMPARE(polled.size(), 0);
        if (answerAfterMs < 0) {
            // One pending answer after each 1000 ms step, for WechatTimeoutMs/1000 steps, so the
            // clock passes the time-out with the dialog still being told to wait.
            for (int ms = 0; ms < SignInDialog::WechatTimeoutMs; ms += 1000) {
                d.clock.advance(1000);
                d.dialog.wechatPollAnswered(SignInDialog::WechatStatus::Pending);
            }
        } else {
            // Subtracting the 1999 ms already spent makes the total exactly answerAfterMs when the
            // answer arrives.
            d.clock.advance(answerAfterMs - 1999);
            d.dialog.wechatPollAnswered(SignInDialog::WechatStatus(status));
        }
        QCOMPARE(polled.size(), polls);
        // Each poll carries the state handle that came with the address, here "s1".
        QCOMPARE(polled.at(0).at(0).toString(), QStringLiteral("s1"));
        QVERIFY(!d.dialog.isQrViewShown());
        QVERIFY(d.dialog.wechatUrl().isEmpty());
        QVERIFY(!d.dialog.isWaiting());
        QCOMPARE(d.dialog.error(), error);
        // A further 10 s after the end must bring no new poll.
        d.clock.advance(10000);
        QCOMPARE(polled.size(), polls); // no poll after the end
    }

    // Both ways out must stop polling: the back link and closing the dialog.
    void leavingTheQrViewOrClosingStopsPolling_data() {
        QTest::addColumn<bool>("close");
        QTest::newRow("back link") << false;
        QTest::newRow("dialog closed") << true;
    }
    // Only the poll due at 2000 ms goes out; after 200 s more the count is still 1, and leaving
    // shows no error.
    void leavingTheQrViewOrClosingStopsPolling() {
        QFETCH(bool, close);
        Dialog d;
        QSignalSpy polled(&d.dialog, &SignInDialog::wechatPollRequested);
        d.dialog.startWechat();
        d.dialog.wechatUrlReceived(QUrl("http://x/qr"), "s2");
        d.clock.advance(2000);
        if (close)
            d.dialog.dialogClosed();
        else
            d.dialog.leaveQrView();
        QVERIFY(!d.dialog.isQrViewShown());
        QVERIFY(!d.dialog.isWaiting());
        QVERIFY(d.dialog.error().isEmpty());
        d.clock.advance(200000);
        QCOMPARE(polled.size(), 1);
    }

    void layoutPerMode_data() {
        // Mode numbers are as in validation; the bool columns say which of the tabs, back link,
        // forgot link, code row, password, confirmation and other-methods row are visible.
        QTest::addColumn<int>("mode"); // 0 login+password, 1 login+sms, 2 register, 3 reset
        QTest::addColumn<bool>("tabs");
        QTest::addColumn<bool>("back");
        QTest::addColumn<bool>("forgot");
        QTest::addColumn<bool>("code");
        QTest::addColumn<bool>("password");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<bool>("other");
        // Login with a password shows the tabs, the forgot link, the password and the other
        // methods; the SMS row swaps the forgot link and password for the code row.
        QTest::newRow("login password") << 0 << true << false << true << false << true << false << true;
        QTest::newRow("login sms") << 1 << true << false << false << true << false << false << true;
        // Register drops the tabs but shows the code, password and confirmation; reset also shows
        // the back link but no other methods.
        QTest::newRow("register") << 2 << false << false << false << true << true << true << true;
        QTest::newRow("reset") << 3 << false << true << false << true << true << true << false;
    }
    // Register and reset are reached by mouse clicks on the switch and forgot links, so the links'
    // wiring is checked along with the layout.
    void layoutPerMode() {
        QFETCH(int, mode);
        QFETCH(bool, tabs);
        QFETCH(bool, back);
        QFETCH(bool, forgot);
        QFETCH(bool, code);
        QFETCH(bool, password);
        QFETCH(bool, confirm);
        QFETCH(bool, other);
        Dialog d;
        if (mode == 1)
            d.dialog.chooseSms();
        if (mode == 2)
            QTest::mouseClick(d.dialog.switchLink(), Qt::LeftButton);
        if (mode == 3)
            QTest::mouseClick(d.dialog.forgotLink(), Qt::LeftButton);
        SignInDialog& g = d.dialog;
        QCOMPARE(g.mode(), mode == 2 ? Mode::Register : mode == 3 ? Mode::ResetPassword : Mode::Login);
        QCOMPARE(g.passwordTab()->isVisible(), tabs);
        QCOMPARE(g.smsTab()->isVisible(), tabs);
        QCOMPARE(g.passwordTab()->text(), QStringLiteral("密码登录"));
        QCOMPARE(g.smsTab()->text(), QStringLiteral("短信登录"));
        // The active flag is a dynamic property read back with property("active").
        QCOMPARE(g.passwordTab()->property("active").toBool(), mode != 1); // the method outlives the mode
        QCOMPARE(g.smsTab()->property("active").toBool(), mode == 1);
        QCOMPARE(g.backLink()->isVisible(), back);
        QCOMPARE(g.backLink()->text(), QStringLiteral("返回登录"));
        QCOMPARE(g.forgotLink()->isVisible(), forgot);
        QCOMPARE(g.forgotLink()->text(), QStringLiteral("忘记密码？"));
        QCOMPARE(g.codeField()->isVisible(), code);
        QCOMPARE(g.sendCodeButton()->isVisible(), code);
        QCOMPARE(g.sendCodeButton()->text(), QStringLiteral("获取验证码"));
        QCOMPARE(g.passwordField()->isVisible(), password);
        QCOMPARE(g.passwordField()->echoMode(), QLineEdit::Password);
        QCOMPARE(g.confirmField()->isVisible(), confirm);
        QCOMPARE(g.confirmField()->echoMode(), QLineEdit::Password);
        QCOMPARE(g.confirmField()->placeholderText(), QStringLiteral("确认密码"));
        QCOMPARE(g.otherMethods()->isVisible(), other);
        QCOMPARE(g.otherMethodsLabel()->text(), QStringLiteral("其他登录方式"));
        QCOMPARE(g.wechatButton()->isVisible(), other);
        QVERIFY(g.submitButton()->isVisible());
        QVERIFY(!g.submitButton()->icon().isNull()); // the arrow
    }

    // The preferred height follows the view on show. The QR view is taller than 380, the frame's
    // own height. Leaving it restores exactly the login height, and the reset-done panel is
    // shorter than both. QVERIFY2 prints the three heights when the last check fails.
    void cardHeightFollowsTheShownView() {
        Dialog d;
        const int login = d.dialog.sizeHint().height();
        d.dialog.startWechat();
        d.dialog.wechatUrlReceived(QUrl("http://x/qr"), "s");
        const int qr = d.dialog.sizeHint().height();
        QVERIFY(qr > 380); // the frame alone is that high
        d.dialog.leaveQrView();
        QCOMPARE(d.dialog.sizeHint().height(), login);
        d.dialog.forgotPassword();
        d.fill("13812345678", "abc123", "abc123", "654321");
        d.dialog.submit();
        d.dialog.submitFinished(std::nullopt);
        const int done = d.dialog.sizeHint().height();
        QVERIFY2(done < login && done < qr,
                 qPrintable(QStringLiteral("%1 %2 %3").arg(done).arg(login).arg(qr)));
    }

    // A click on the close button emits closeRequested once; the case checks the signal only.
    void closeButtonAsksToClose() {
        Dialog d;
        QSignalSpy spy(&d.dialog, &SignInDialog::closeRequested);
        QTest::mouseClick(d.dialog.closeButton(), Qt::LeftButton);
        QCOMPARE(spy.size(), 1);
    }

    // Ten generated rows of the form 1, then the second digit, then 812345678: "10812345678" to
    // "12812345678" are invalid and "13812345678" onward are valid. Then come rows for a wrong
    // first digit, 10 and 12 digits, a dash, and empty.
    void phoneTest_data() {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<bool>("valid");
        for (int second = 0; second <= 9; ++second)
            QTest::addRow("second digit %d", second)
                << QStringLiteral("1") + QString::number(second) + QStringLiteral("812345678")
                << (second >= 3);
        QTest::newRow("first digit 2") << "23812345678" << false;
        QTest::newRow("ten digits") << "1381234567" << false;
        QTest::newRow("twelve digits") << "138123456789" << false;
        QTest::newRow("with a dash") << "138-1234567" << false;
        QTest::newRow("empty") << "" << false;
    }
    // Checks the free function signin::isValidPhone first. Rows that are 11 characters with no
    // dash go through the dialog too: a valid phone sends one login request with no error, an
    // invalid one sends none and shows the phone error.
    void phoneTest() {
        QFETCH(QString, phone);
        QFETCH(bool, valid);
        QCOMPARE(signin::isValidPhone(phone), valid);
        // The digit filter would trim or strip these rows, so the dialog would never hold them as
        // written; the empty row also returns here.
        if (phone.size() != 11 || phone.contains('-'))
            return; // the field cannot hold it
        Dialog d;
        Requests requests(d.dialog);
        d.fill(phone, "abc123", "", "");
        d.dialog.submit();
        QCOMPARE(d.dialog.error(), valid ? QString() : QStringLiteral("请输入有效的手机号"));
        QCOMPARE(requests.log.size(), valid ? 1 : 0);
    }

    // The rule asks for at least six characters, including an ASCII letter and an ASCII digit.
    // Spaces and symbols count toward the length: "a1 !#$" passes. "абв123" has no ASCII letter
    // and "abcd１２" has no ASCII digit, so both fail, as do single-kind and five-character strings.
    void passwordRule_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("valid");
        QTest::newRow("three letters three digits") << "abc123" << true;
        QTest::newRow("upper case and a digit") << "ABCDE1" << true;
        QTest::newRow("any other characters count") << "a1 !#$" << true;
        QTest::newRow("long") << "correct horse battery staple 9" << true;
        QTest::newRow("six letters") << "abcdef" << false;
        QTest::newRow("six digits") << "123456" << false;
        QTest::newRow("five characters") << "abc12" << false;
        QTest::newRow("non-ASCII letters") << "абв123" << false;
        QTest::newRow("full-width digits") << "abcd１２" << false;
        QTest::newRow("empty") << "" << false;
    }
    void passwordRule() {
        QFETCH(QString, password);
        QFETCH(bool, valid);
        QCOMPARE(signin::isValidPassword(password), valid);
    }

    void enterInAnyShownFieldSubmits_data() {
        QTest::addColumn<int>("field"); // 0 phone, 1 code, 2 password, 3 confirmation
        QTest::newRow("phone") << 0;
        QTest::newRow("code") << 1;
        QTest::newRow("password") << 2;
        QTest::newRow("confirmation") << 3;
    }
    // Register shows all four fields, and Enter (the keypad key, while validation uses Return) in
    // any of them sends the same single register request.
    void enterInAnyShownFieldSubmits() {
        QFETCH(int, field);
        Dialog d;
        Requests requests(d.dialog);
        d.dialog.switchMode();
        d.fill("13812345678", "abc123", "abc123", "123456");
        QLineEdit* fields[] = {d.dialog.phoneField(), d.dialog.codeField(), d.dialog.passwordField(),
                               d.dialog.confirmField()};
        QTest::keyClick(fields[field], Qt::Key_Enter);
        QCOMPARE(requests.log, QStringList{"register 13812345678 abc123 123456"});
    }

    // A rejected "-" typed at cursor position 1 leaves "138" and the cursor at 1. A digit then
    // goes in at that spot: "1938", with the cursor at 2. The filter must not jump the cursor to
    // the end.
    void typingIntoTheMiddleKeepsTheCursor() {
        Dialog d;
        QLineEdit* phone = d.dialog.phoneField();
        phone->setFocus();
        QTest::keyClicks(phone, "138");
        phone->setCursorPosition(1);
        QTest::keyClicks(phone, "-");
        QCOMPARE(phone->text(), QStringLiteral("138"));
        QCOMPARE(phone->cursorPosition(), 1);
        QTest::keyClicks(phone, "9");
        QCOMPARE(phone->text(), QStringLiteral("1938"));
        QCOMPARE(phone->cursorPosition(), 2);
    }

    // While busy, the submit button loses its text and arrow icon and is disabled, and a spinner
    // shows. The send-code button stays usable and still emits a code request. A failure answer
    // brings back the register text, the enabled state and the same arrow, compared as a 16-pixel
    // image.
    void busyShowsASpinnerButLeavesTheSendButton() {
        Dialog d;
        Requests requests(d.dialog);
        d.dialog.switchMode();
        d.fill("13812345678", "abc123", "abc123", "123456");
        // The arrow is captured before submitting so the restored icon can be compared pixel for
        // pixel.
        const QImage arrow = d.dialog.submitButton()->icon().pixmap(16).toImage();
        d.dialog.submit();
        QVERIFY(d.dialog.isBusy());
        QVERIFY(d.dialog.submitButton()->text().isEmpty());
        QVERIFY(!d.dialog.submitButton()->isEnabled());
        QVERIFY(d.dialog.submitButton()->icon().isNull());
        QVERIFY(d.dialog.submitSpinner()->isVisible());
        QVERIFY(d.dialog.sendCodeButton()->isEnabled());
        QTest::mouseClick(d.dialog.sendCodeButton(), Qt::LeftButton);
        QCOMPARE(requests.log.last(), QStringLiteral("code %1 13812345678").arg(int(Mode::Register)));
        d.dialog.submitFinished(QStringLiteral("验证码错误"));
        QCOMPARE(d.dialog.submitButton()->text(), QStringLiteral("注册新账号"));
        QVERIFY(d.dialog.submitButton()->isEnabled());
        QCOMPARE(d.dialog.submitButton()->icon().pixmap(16).toImage(), arrow);
        QVERIFY(!d.dialog.submitSpinner()->isVisible());
    }

    // Modes are numbered as in validation, without reset: password login, SMS login and register.
    void signingInLeavesNoSecretInTheForm_data() {
        QTest::addColumn<int>("mode"); // 0 login+password, 1 login+sms, 2 register
        QTest::newRow("password") << 0;
        QTest::newRow("sms") << 1;
        QTest::newRow("register") << 2;
    }
    // After any successful sign-in, all four fields are empty, a running countdown is reset to 0
    // and the send button shows its idle text. Modes other than password login first get a code so
    // a 60 s countdown is running when the success arrives.
    void signingInLeavesNoSecretInTheForm() {
        QFETCH(int, mode);
        Dialog d;
        if (mode == 1)
            d.dialog.chooseSms();
        if (mode == 2)
            d.dialog.switchMode();
        // SMS login gets no password and only register gets a confirmation; the code "123456" is
        // set in every mode.
        d.fill("13812345678", mode == 1 ? "" : "abc123", mode == 2 ? "abc123" : "", "123456");
        if (mode != 0) {
            d.dialog.requestCode();
            d.dialog.codeRequestFinished(std::nullopt);
            QCOMPARE(d.dialog.countdown(), 60);
        }
        d.dialog.submit();
        QVERIFY(d.dialog.isBusy());
        d.dialog.submitFinished(std::nullopt);
        QVERIFY(!d.dialog.isBusy());
        for (QLineEdit* f :
             {d.dialog.phoneField(), d.dialog.passwordField(), d.dialog.confirmField(), d.dialog.codeField()})
            QVERIFY2(f->text().isEmpty(), qPrintable(f->placeholderText()));
        QCOMPARE(d.dialog.countdown(), 0);
        QCOMPARE(d.dialog.sendCodeButton()->text(), QStringLiteral("获取验证码"));
    }

    // The panel replaces the form: its two labels show, while submit, phone, consent and back link
    // are hidden, yet the title stays the reset title. After ResetDoneMs the form returns with the
    // login title and no countdown.
    void resetDonePanelReplacesTheForm() {
        Dialog d;
        d.dialog.forgotPassword();
        d.fill("13812345678", "abc123", "abc123", "654321");
        d.dialog.submit();
        d.dialog.submitFinished(std::nullopt);
        // True only when some label in the dialog has exactly this text and is visible, so hidden
        // labels with the same text do not count.
        const auto shownText = [&d](const QString& text) {
            for (QLabel* l : d.dialog.findChildren<QLabel*>())
                if (l->text() == text && l->isVisible())
                    return true;
            return false;
        };
        QVERIFY(shownText(QStringLiteral("密码重置成功")));
        QVERIFY(shownText(QStringLiteral("正在返回登录...")));
        QVERIFY(!d.dialog.submitButton()->isVisible());
        QVERIFY(!d.dialog.phoneField()->isVisible());
        QVERIFY(!d.dialog.consentLabel()->isVisible());
        QVERIFY(!d.dialog.backLink()->isVisible());
        QCOMPARE(d.dialog.titleLabel()->text(), QStringLiteral("重置密码"));
        d.clock.advance(SignInDialog::ResetDoneMs);
        QVERIFY(!shownText(QStringLiteral("密码重置成功")));
        QVERIFY(d.dialog.submitButton()->isVisible());
        QCOMPARE(d.dialog.titleLabel()->text(), QStringLiteral("欢迎回来"));
        QCOMPARE(d.dialog.countdown(), 0);
    }

    // A prompt shows the bar with a non-empty icon pixmap and the text; an empty prompt hides the
    // whole bar.
    void promptBarHasAnInformationIcon() {
        Dialog d;
        d.dialog.setPrompt(QStringLiteral("请先登录后再使用此功能"));
        QVERIFY(d.dialog.promptBar()->isVisible());
        QVERIFY(d.dialog.promptIcon()->isVisible());
        QVERIFY(!d.dialog.promptIcon()->pixmap().isNull());
        QCOMPARE(d.dialog.promptLabel()->text(), QStringLiteral("请先登录后再使用此功能"));
        d.dialog.setPrompt(QString());
        QVERIFY(!d.dialog.promptBar()->isVisible());
    }

    // The QR view appears only once the address arrives, and it replaces the whole form, close
    // button included. It shows a 300×380 frame with its accessible name, a back link, a waiting
    // row with a spinner and four fixed texts. Polls do not wait for answers: 10 s with no answer
    // gives 5. The frame then reports whether the browser opened the page, and the back link
    // returns to the enabled WeChat button with the address cleared.
    void qrViewWhileWaiting() {
        Dialog d;
        QSignalSpy opened(&d.dialog, &SignInDialog::wechatPageOpenRequested);
        QSignalSpy polled(&d.dialog, &SignInDialog::wechatPollRequested);
        d.dialog.startWechat();
        QVERIFY(!d.dialog.isQrViewShown()); // not before the address is there
        const QUrl url(QStringLiteral("http://127.0.0.1:8787/wechat/qr?state=s9"));
        d.dialog.wechatUrlReceived(url, QStringLiteral("s9"));
        QVERIFY(d.dialog.isQrViewShown());
        QVERIFY(!d.dialog.closeButton()->isVisible()); // the whole form view is replaced
        QCOMPARE(d.dialog.qrFrame()->size(), QSize(300, 380));
        QCOMPARE(d.dialog.qrFrame()->accessibleName(), QStringLiteral("微信扫码登录"));
        QCOMPARE(d.dialog.qrBackLink()->text(), QStringLiteral("返回登录"));
        QVERIFY(d.dialog.qrWaiting()->isVisible());
        QVERIFY(d.dialog.qrSpinner()->isVisible());
        QStringList texts;
        for (QLabel* l : d.dialog.findChildren<QLabel*>())
            if (l->isVisible())
                texts << l->text();
        for (const char* text : {"使用微信扫一扫登录", "「Mireva」", "等待扫码中...",
                                 "请使用微信「扫一扫」扫描上方二维码完成登录"})
            QVERIFY2(texts.contains(QString::fromUtf8(text)), text);
        // Polls do not wait for answers.
        d.clock.advance(10000);
        // Polls at 2000, 4000, 6000, 8000 and 10000 ms make 5.
        QCOMPARE(polled.size(), 5);
        QVERIFY(d.dialog.isQrViewShown());
        // The browser took the page; it can be opened again from the frame.
        d.dialog.wechatPageOpened(true);
        QVERIFY(d.dialog.qrFrame()->text().contains(QStringLiteral("微信扫码页面已在浏览器中打开。")));
        // Emitting linkActivated with "open" stands in for a click on the frame's link and must
        // ask to open the same address again.
        emit d.dialog.qrFrame()->linkActivated(QStringLiteral("open"));
        QCOMPARE(opened.size(), 2);
        QCOMPARE(opened.at(1).at(0).toUrl(), url);
        // No browser: the frame says so and shows the address to copy, and can try again.
        d.dialog.wechatPageOpened(false);
        QVERIFY(!d.dialog.qrFrame()->text().contains(QStringLiteral("已在浏览器中打开")));
        QVERIFY(d.dialog.qrFrame()->text().contains(QStringLiteral("无法打开浏览器")));
        // With no browser, the frame shows the address HTML-escaped and lets the mouse select it
        // so it can be copied.
        QVERIFY(d.dialog.qrFrame()->text().contains(url.toString().toHtmlEscaped()));
        QVERIFY(d.dialog.qrFrame()->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
        emit d.dialog.qrFrame()->linkActivated(QStringLiteral("open"));
        QCOMPARE(opened.size(), 3);
        QTest::mouseClick(d.dialog.qrBackLink(), Qt::LeftButton);
        QVERIFY(!d.dialog.isQrViewShown());
        QVERIFY(d.dialog.wechatButton()->isEnabled());
        QVERIFY(d.dialog.wechatUrl().isEmpty());
    }

    // A loader pointed at a path with no plugin logs an info line; ignoreMessage consumes it and
    // fails the case if it never comes. The address still goes to the browser once, no embedded
    // frame is made, and the plain QR frame is shown instead.
    void withoutTheWebFramePluginThePageGoesToTheBrowser() {
        Dialog d;
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^no embedded web frame"));
        WebFrameLoader frames(QStringLiteral("/nonexistent/mireva-webframe"));
        d.dialog.setWebFrames(&frames);
        QSignalSpy opened(&d.dialog, &SignInDialog::wechatPageOpenRequested);
        d.dialog.startWechat();
        const QUrl url(QStringLiteral("http://127.0.0.1:8787/wechat/qr?state=s1"));
        d.dialog.wechatUrlReceived(url, QStringLiteral("s1"));
        QCOMPARE(opened.size(), 1);
        QVERIFY(!d.dialog.qrView()->embeddedFrame());
        QVERIFY(d.dialog.qrFrame()->isVisible());
    }

    void lateWechatAnswersAreDropped_data() {
        // Two rows answer after the dialog is closed; two answer twice after a retry, so the
        // second answer arrives while a page is already shown.
        QTest::addColumn<QString>("late"); // what arrives after the dialog moved on
        QTest::newRow("address after closing") << "url-after-close";
        QTest::newRow("failure after closing") << "failure-after-close";
        QTest::newRow("second address while one is shown") << "second-url";
        QTest::newRow("failure while a page is shown") << "failure-while-shown";
    }
    // After closing, a late address or failure leaves no view, no error, no page request and no
    // polls, even past the time-out. After a retry, the first address is shown and opened once,
    // while a second address or a failure changes nothing. Leaving then stops the single poll from
    // being followed by more.
    void lateWechatAnswersAreDropped() {
        QFETCH(QString, late);
        Dialog d;
        QSignalSpy opened(&d.dialog, &SignInDialog::wechatPageOpenRequested);
        QSignalSpy polled(&d.dialog, &SignInDialog::wechatPollRequested);
        d.dialog.startWechat();
        d.dialog.dialogClosed();
        if (late == "url-after-close" || late == "failure-after-close") {
            if (late == "url-after-close")
                d.dialog.wechatUrlReceived(QUrl("http://x/qr?state=a"), "a");
            else
                d.dialog.wechatUrlFailed(QStringLiteral("网络连接失败，请检查您的网络设置或稍后再试"));
            QVERIFY(!d.dialog.isQrViewShown());
            QVERIFY(d.dialog.error().isEmpty());
            QCOMPARE(opened.size(), 0);
            // Waiting past the time-out shows that closing left no hidden poll or time-out timer
            // behind.
            d.clock.advance(SignInDialog::WechatTimeoutMs + 10000);
            QCOMPARE(polled.size(), 0);
            QVERIFY(d.dialog.error().isEmpty());
            return;
        }
        // The user tried again; the abandoned request and the new one both answer.
        d.dialog.startWechat();
        d.dialog.wechatUrlReceived(QUrl("http://x/qr?state=a"), "a");
        if (late == "second-url")
            d.dialog.wechatUrlReceived(QUrl("http://x/qr?state=b"), "b");
        else
            d.dialog.wechatUrlFailed(QStringLiteral("网络连接失败，请检查您的网络设置或稍后再试"));
        QVERIFY(d.dialog.isQrViewShown());
        QVERIFY(d.dialog.error().isEmpty());
        QCOMPARE(opened.size(), 1);
        d.clock.advance(2000);
        QCOMPARE(polled.size(), 1);
        d.dialog.leaveQrView();
        d.clock.advance(SignInDialog::WechatTimeoutMs + 10000);
        QCOMPARE(polled.size(), 1); // nothing keeps polling
        QVERIFY(d.dialog.error().isEmpty());
    }

    // Poll answers name their handle. After leaving the "old" wait and starting "new", an error
    // for "old" is ignored and the view stays. The same error for "new" ends the wait with the
    // WeChat failure message.
    void pollAnswersForAnAbandonedHandleAreDropped() {
        Dialog d;
        d.dialog.startWechat();
        d.dialog.wechatUrlReceived(QUrl("http://x/qr?state=old"), "old");
        d.clock.advance(2000);
        d.dialog.leaveQrView();
        d.dialog.startWechat();
        d.dialog.wechatUrlReceived(QUrl("http://x/qr?state=new"), "new");
        d.dialog.wechatPollAnswered(QStringLiteral("old"), SignInDialog::WechatStatus::Error);
        QVERIFY(d.dialog.isQrViewShown());
        QVERIFY(d.dialog.error().isEmpty());
        d.dialog.wechatPollAnswered(QStringLiteral("new"), SignInDialog::WechatStatus::Error);
        QVERIFY(!d.dialog.isQrViewShown());
        QCOMPARE(d.dialog.error(), QStringLiteral("微信登录超时或失败"));
    }
    // Expected card widths: 768 for a 1200×800 window and 552 for 600×500.
    void legalCardFitsTheWindow_data() {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<int>("width");
        QTest::newRow("wide") << QSize(1200, 800) << 768;
        QTest::newRow("narrow") << QSize(600, 500) << 552;
    }
    // The viewer covers the page and opens when AppStore's legal modal opens. The card must match
    // the width and span 80 to 85 percent of the window height (640 to 680 for 800, 400 to 425 for
    // 500). It must sit inside the viewer, centred within 1 px. Its document must scroll and lie
    // inside the card, and privacy must be the active tab. The close button must clear
    // showLegalModal and hide the viewer.
    void legalCardFitsTheWindow() {
        QFETCH(QSize, window);
        QFETCH(int, width);
        Dialog d;
        QWidget page;
        page.resize(window);
        LegalDocumentViewer viewer(d.app, d.appearance, &page);
        viewer.setGeometry(page.rect());
        page.show();
        d.app.openLegalModal("privacy");
        const QRect card = viewer.cardRect();
        QCOMPARE(card.width(), width);
        QVERIFY(card.height() >= window.height() * 80 / 100);
        QVERIFY(card.height() <= window.height() * 85 / 100);
        QVERIFY(viewer.rect().contains(card));
        QVERIFY(qAbs(card.center().x() - viewer.rect().center().x()) <= 1);
        // The document scrolls inside the card.
        QVERIFY(viewer.document()->verticalScrollBar()->maximum() > 0);
        // The document's geometry is in its parent's coordinates; shifting it by the parent's
        // position brings it into the card's coordinates, which holds when that parent sits
        // directly in the viewer.
        QVERIFY(card.contains(
            viewer.document()->geometry().translated(viewer.document()->parentWidget()->pos())));
        QVERIFY(viewer.privacyTab()->property("active").toBool());
        QVERIFY(!viewer.termsTab()->property("active").toBool());
        QVERIFY(viewer.document()->toPlainText().contains(QStringLiteral("更新日期")));
        QTest::mouseClick(viewer.closeButton(), Qt::LeftButton);
        QVERIFY(!d.app.showLegalModal());
        QVERIFY(!viewer.isVisible());
    }

    // Opening moves focus from the page's field to the document and makes the backdrop non-null;
    // closing returns focus to the field and drops the backdrop. A wheel event sent to the viewer
    // must be accepted there, so it never reaches the page behind.
    void pageBehindTheLegalViewerDoesNotScroll() {
        Dialog d;
        QWidget page;
        page.resize(900, 700);
        auto* field = new QLineEdit(&page);
        field->setGeometry(10, 10, 200, 30);
        LegalDocumentViewer viewer(d.app, d.appearance, &page);
        viewer.setGeometry(page.rect());
        page.show();
        page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        field->setFocus();
        QVERIFY(field->hasFocus());
        QVERIFY(viewer.backdrop().isNull());
        d.app.openLegalModal("terms");
        QVERIFY(viewer.document()->hasFocus()); // keys scroll the document, not the page
        QVERIFY(!viewer.backdrop().isNull());
        // One notch (-120) of wheel movement at a point near the viewer's top-left corner, given
        // in both local and global coordinates.
        QWheelEvent wheel(QPointF(5, 5), viewer.mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // Cleared first, so acceptance afterwards can only come from the viewer's own handling.
        wheel.ignore();
        QApplication::sendEvent(&viewer, &wheel);
        QVERIFY(wheel.isAccepted());
        d.app.closeLegalModal();
        QVERIFY(field->hasFocus());
        QVERIFY(viewer.backdrop().isNull());
    }

    // The viewer shows only while the modal is open. The privacy tab switches AppStore's document
    // type and the text, the done button closes it, and a click on the backdrop at (10, 10),
    // outside the 768-wide card, closes it too.
    void legalViewerShowsAndSwitchesDocuments() {
        Dialog d;
        QWidget page;
        page.resize(900, 700);
        LegalDocumentViewer viewer(d.app, d.appearance, &page);
        viewer.setGeometry(page.rect());
        page.show();
        QVERIFY(!viewer.isVisible());
        d.app.openLegalModal("terms");
        QVERIFY(viewer.isVisible());
        QVERIFY(viewer.document()->toPlainText().startsWith("Mireva用户服务协议"));
        QVERIFY(viewer.termsTab()->property("active").toBool());
        QTest::mouseClick(viewer.privacyTab(), Qt::LeftButton);
        QCOMPARE(d.app.legalDocType(), QStringLiteral("privacy"));
        QVERIFY(viewer.document()->toPlainText().startsWith("Mireva隐私政策"));
        QVERIFY(viewer.document()->toPlainText().contains("密码"));
        QVERIFY(viewer.document()->toPlainText().contains("短信"));
        QTest::mouseClick(viewer.doneButton(), Qt::LeftButton);
        QVERIFY(!d.app.showLegalModal());
        QVERIFY(!viewer.isVisible());
        d.app.openLegalModal("terms");
        QCOMPARE(viewer.cardRect().width(), 768);
        QTest::mouseClick(&viewer, Qt::LeftButton, {}, QPoint(10, 10)); // the backdrop
        QVERIFY(!d.app.showLegalModal());
    }
};

// Builds the application object the widgets need and runs every private slot in order; the moc
// include that follows supplies the meta-object code for the Q_OBJECT class declared in this file.
QTEST_MAIN(TestSignInDialog)
#include "tst_signindialog.moc"
