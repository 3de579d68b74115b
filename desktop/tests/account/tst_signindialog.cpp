#include "account/LegalDocumentViewer.h"
#include "account/SignInDialog.h"
#include "core/LocalStorage.h"
#include "fakes/ManualClock.h"
#include "shell/AppStore.h"
#include "shell/Appearance.h"
#include "shell/SettingsStore.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>

#include <memory>

using namespace mireva;
using Mode = SignInDialog::Mode;

Q_DECLARE_METATYPE(SignInDialog::Mode)

namespace {

struct Dialog {
    Dialog()
        : storage(LocalStorage::inMemory())
        , view(storage.get())
        , settings(&view)
        , app(&view)
        , appearance(settings, [] { return false; })
        , dialog(&clock, appearance) {
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
    }
    void fill(const QString& phone, const QString& password, const QString& confirm, const QString& code) {
        dialog.phoneField()->setText(phone);
        dialog.passwordField()->setText(password);
        dialog.confirmField()->setText(confirm);
        dialog.codeField()->setText(code);
    }

    ManualClock clock;
    std::unique_ptr<LocalStorage> storage;
    StorageView view;
    SettingsStore settings;
    AppStore app;
    Appearance appearance;
    SignInDialog dialog;
};

// The signal a submission emitted, as "name(args)"; empty when none.
struct Requests {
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
    QStringList log;
};

} // namespace

class TestSignInDialog : public QObject {
    Q_OBJECT
private slots:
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
                               << "登录即代表您同意 服务协议和隐私政策"
                               << "请输入密码";
        QTest::newRow("register") << 1 << "加入 Mireva"
                                  << "创建一个新账号开始您的任务管理"
                                  << "注册新账号"
                                  << "已有账号？点击登录"
                                  << "注册即代表您同意 服务协议和隐私政策"
                                  << "设置密码 (不少于6位)";
        QTest::newRow("reset") << 2 << "重置密码"
                               << "通过短信验证码重置您的密码"
                               << "重置密码"
                               << "想起密码了？点击登录"
                               << "重置密码即代表您同意 服务协议和隐私政策"
                               << "输入新密码 (不少于6位)";
    }
    void textsPerMode() {
        QFETCH(int, steps);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(QString, submit);
        QFETCH(QString, switchText);
        QFETCH(QString, consent);
        QFETCH(QString, passwordPlaceholder);
        Dialog d;
        if (steps == 1)
            d.dialog.switchMode();
        if (steps == 2)
            d.dialog.forgotPassword();
        const auto plain = [](const QLabel* l) {
            QTextDocument doc;
            doc.setHtml(l->text());
            return doc.toPlainText();
        };
        QCOMPARE(d.dialog.titleLabel()->text(), title);
        QCOMPARE(d.dialog.subtitleLabel()->text(), subtitle);
        QCOMPARE(d.dialog.submitButton()->text(), submit);
        QCOMPARE(plain(d.dialog.switchLabel()), switchText);
        QCOMPARE(plain(d.dialog.consentLabel()), consent);
        QCOMPARE(d.dialog.passwordField()->placeholderText(), passwordPlaceholder);
        QCOMPARE(d.dialog.phoneField()->placeholderText(), QStringLiteral("手机号"));
        QCOMPARE(d.dialog.codeField()->isVisible(), steps != 0);
        QCOMPARE(d.dialog.confirmField()->isVisible(), steps != 0);
        QCOMPARE(d.dialog.wechatButton()->isVisible(), steps != 2);
        QCOMPARE(d.dialog.wechatButton()->toolTip(), QStringLiteral("微信登录"));
    }

    void smsSignInShowsTheCodeAndNoPassword() {
        Dialog d;
        d.dialog.chooseSms();
        QVERIFY(d.dialog.codeField()->isVisible());
        QVERIFY(!d.dialog.passwordField()->isVisible());
        QVERIFY(!d.dialog.confirmField()->isVisible());
        QCOMPARE(d.dialog.codeField()->placeholderText(), QStringLiteral("短信验证码"));
    }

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
    void fieldsKeepOnlyDigits() {
        QFETCH(QString, phone);
        QFETCH(QString, code);
        QFETCH(QString, phoneKept);
        QFETCH(QString, codeKept);
        Dialog d;
        d.dialog.switchMode();
        d.dialog.phoneField()->setText(phone);
        d.dialog.codeField()->setText(code);
        QCOMPARE(d.dialog.phoneField()->text(), phoneKept);
        QCOMPARE(d.dialog.codeField()->text(), codeKept);
    }

    void validation_data() {
        QTest::addColumn<int>("mode");          // 0 login+password, 1 login+sms, 2 register, 3 reset
        QTest::addColumn<QStringList>("input"); // phone, password, confirm, code
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("request");
        const QString rule = QStringLiteral("密码必须同时包含数字和英文字母，且长度不少于6位");
        QTest::newRow("second digit 2")
            << 0 << QStringList{"12812345678", "abc123", "", ""} << "请输入有效的手机号"
            << "";
        QTest::newRow("ten digits") << 0 << QStringList{"1381234567", "abc123", "", ""}
                                    << "请输入有效的手机号"
                                    << "";
        QTest::newRow("six letters") << 0 << QStringList{"13812345678", "abcdef", "", ""} << rule << "";
        QTest::newRow("six digits") << 0 << QStringList{"13812345678", "123456", "", ""} << rule << "";
        QTest::newRow("five characters") << 0 << QStringList{"13812345678", "ab123", "", ""} << rule << "";
        QTest::newRow("three letters three digits") << 0 << QStringList{"13812345678", "abc123", "", ""} << ""
                                                    << "login 13812345678 abc123";
        QTest::newRow("phone before password")
            << 0 << QStringList{"12812345678", "abc", "", ""} << "请输入有效的手机号"
            << "";
        QTest::newRow("sms skips the password rule") << 1 << QStringList{"19912345678", "", "", "12"} << ""
                                                     << "sms 19912345678 12";
        QTest::newRow("register mismatch")
            << 2 << QStringList{"13812345678", "abc123", "abc124", "123456"} << "两次输入的密码不一致"
            << "";
        QTest::newRow("register rule before mismatch")
            << 2 << QStringList{"13812345678", "abcdef", "abc124", "123456"} << rule << "";
        QTest::newRow("register") << 2 << QStringList{"13812345678", "abc123", "abc123", "123456"} << ""
                                  << "register 13812345678 abc123 123456";
        QTest::newRow("reset rule") << 3 << QStringList{"13812345678", "abcdef", "abcdef", "1"} << rule << "";
        QTest::newRow("reset mismatch")
            << 3 << QStringList{"13812345678", "abc123", "abc12", "1"} << "两次输入的密码不一致"
            << "";
        QTest::newRow("reset") << 3 << QStringList{"13812345678", "abc123", "abc123", "1"} << ""
                               << "reset 13812345678 1 abc123";
    }
    void validation() {
        QFETCH(int, mode);
        QFETCH(QStringList, input);
        QFETCH(QString, error);
        QFETCH(QString, request);
        Dialog d;
        Requests requests(d.dialog);
        if (mode == 1)
            d.dialog.chooseSms();
        if (mode == 2)
            d.dialog.switchMode();
        if (mode == 3)
            d.dialog.forgotPassword();
        d.fill(input[0], input[1], input[2], input[3]);
        QTest::keyClick(d.dialog.phoneField(), Qt::Key_Return); // Enter submits
        QCOMPARE(d.dialog.error(), error);
        QCOMPARE(requests.log, request.isEmpty() ? QStringList() : QStringList{request});
        QCOMPARE(d.dialog.isBusy(), !request.isEmpty());
        QCOMPARE(d.dialog.submitButton()->isEnabled(), request.isEmpty());
    }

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
        d.fill("13812345678", "abc123", "abc123", "123456");
        d.dialog.submit();
        d.dialog.submit(); // busy: a second submission is blocked
        QCOMPARE(requests.log.size(), 1);
        d.dialog.submitFinished(message);
        QVERIFY(!d.dialog.isBusy());
        QCOMPARE(d.dialog.error(), shown);
        QCOMPARE(d.dialog.phoneField()->text(), QStringLiteral("13812345678")); // kept for a retry
    }

    void signingInClearsPhoneAndCode() {
        Dialog d;
        d.fill("13812345678", "abc123", "", "");
        d.dialog.submit();
        d.dialog.submitFinished(std::nullopt);
        QVERIFY(d.dialog.phoneField()->text().isEmpty());
        QVERIFY(d.dialog.error().isEmpty());
    }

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
        d.dialog.requestCode();
        d.dialog.codeRequestFinished(message);
        QCOMPARE(d.dialog.error(), shown);
        QCOMPARE(d.dialog.countdown(), 0);
        QVERIFY(d.dialog.sendCodeButton()->isEnabled());
    }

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
        QSignalSpy spy(&d.dialog, &SignInDialog::codeRequested);
        d.dialog.phoneField()->setText("13812345678");
        d.dialog.requestCode();
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).value<Mode>(), mode);
    }

    void modeChangesClearTheRightFields() {
        Dialog d;
        d.fill("13812345678", "abc123", "", "");
        d.dialog.submit();
        d.dialog.submitFinished(QStringLiteral("x"));
        d.dialog.chooseSms(); // clears error and password
        QVERIFY(d.dialog.error().isEmpty());
        QVERIFY(d.dialog.passwordField()->text().isEmpty());
        d.dialog.codeField()->setText("12");
        d.dialog.choosePassword(); // clears the code
        QVERIFY(d.dialog.codeField()->text().isEmpty());
        d.dialog.phoneField()->setText("13812345678");
        d.dialog.requestCode();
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

    void promptShowsInLoginModeOnly() {
        Dialog d;
        QVERIFY(!d.dialog.promptLabel()->isVisible());
        d.dialog.setPrompt(QStringLiteral("请先登录后再使用此功能"));
        QVERIFY(d.dialog.promptLabel()->isVisible());
        d.dialog.switchMode();
        QVERIFY(!d.dialog.promptLabel()->isVisible());
    }

    void consentLinksOpenTheDocuments() {
        Dialog d;
        QSignalSpy spy(&d.dialog, &SignInDialog::legalDocumentRequested);
        emit d.dialog.consentLabel()->linkActivated("terms");
        emit d.dialog.consentLabel()->linkActivated("privacy");
        QCOMPARE(spy.size(), 2);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("terms"));
        QCOMPARE(spy.at(1).at(0).toString(), QStringLiteral("privacy"));
    }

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
            for (int ms = 0; ms < SignInDialog::WechatTimeoutMs; ms += 1000) {
                d.clock.advance(1000);
                d.dialog.wechatPollAnswered(SignInDialog::WechatStatus::Pending);
            }
        } else {
            d.clock.advance(answerAfterMs - 1999);
            d.dialog.wechatPollAnswered(SignInDialog::WechatStatus(status));
        }
        QCOMPARE(polled.size(), polls);
        QCOMPARE(polled.at(0).at(0).toString(), QStringLiteral("s1"));
        QVERIFY(!d.dialog.isQrViewShown());
        QVERIFY(d.dialog.wechatUrl().isEmpty());
        QVERIFY(!d.dialog.isWaiting());
        QCOMPARE(d.dialog.error(), error);
        d.clock.advance(10000);
        QCOMPARE(polled.size(), polls); // no poll after the end
    }

    void leavingTheQrViewOrClosingStopsPolling_data() {
        QTest::addColumn<bool>("close");
        QTest::newRow("back link") << false;
        QTest::newRow("dialog closed") << true;
    }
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

QTEST_MAIN(TestSignInDialog)
#include "tst_signindialog.moc"
