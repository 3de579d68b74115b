/*
 * Drives the shell's sign-in flow end to end. A Window fixture builds a WindowContext over
 * in-memory storage, a memory token store, a manual clock and a fake host, then shows an AppRoot
 * whose main page holds the sign-in panel. Each test routes canned answers on the FakeService and
 * acts through the dialog's fields or signals. It then checks the requests the service recorded
 * against the session, the token store and the panel's visibility. Start-up tests seed storage
 * with an earlier run's session to check the order of profile refresh, upload and sign-out, and
 * the QTRY macros poll the event loop until asynchronous replies land.
 */
#include "account/AuthStore.h"
#include "account/Session.h"
#include "account/SignInDialog.h"
#include "account/TokenStore.h"
#include "core/LocalStorage.h"
#include "fakes/FakeHost.h"
#include "fakes/FakeService.h"
#include "fakes/ManualClock.h"
#include "shell/AppRoot.h"
#include "shell/MainPage.h"
#include "shell/WindowContext.h"
#include "tasks/TodoStore.h"

#include <algorithm>

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <memory>

using namespace mireva;
using Response = FakeService::Response;

namespace {

// A user object plus the token "tok-7". It is built through QStringLiteral and toUtf8 so the
// non-ASCII nickname reaches the service encoded as UTF-8; the WeChat test splices it after its
// opening brace.
const QByteArray SignInAnswer =
    QStringLiteral(R"({"user":{"id":7,"phone":"13812345678","nickname":"小红","sms_phone":null,)"
                   R"("sms_used":1,"sms_quota":10},"token":"tok-7"})")
        .toUtf8();
// The same user without the wrapper and without a token, as the profile endpoint answers; the
// start-up test serves it only for status 200.
const QByteArray ProfileAnswer =
    R"({"id":7,"phone":"13812345678","nickname":"小红","sms_phone":null,"sms_used":1,"sms_quota":10})";
// The stored session of an earlier run that signed in.
const QString StoredSignIn =
    QStringLiteral(R"({"state":{"user":{"id":7,"phone":"13812345678","nickname":"小红"},"isLoggedIn":true,)"
                   R"("isLoginModalOpen":false,"loginPromptMessage":""},"version":0})");

// The main page over the real account store, talking to a fake service.
struct Window {
    // SignedInWithoutToken: the stored session of an earlier run says signed in, but the
    // token store has no token (a keychain that lost it, a run that kept it in memory).
    enum Start { SignedOut, SignedIn, SignedInWithoutToken };
    // routes answers the service's requests before the page starts; stored adds to the
    // storage of the earlier run.
    explicit Window(Start start = SignedOut, const std::function<void(FakeService&)>& routes = {},
                    const std::function<void(LocalStorage&)>& stored = {})
        : tokens(start == SignedIn ? std::optional<QString>(QStringLiteral("tok-7")) : std::nullopt)
        , storage(withSession(start, stored))
        , context(QStringLiteral("main"), storage.get(), &clock, ServiceAccess{&tokens, service.baseUrl()},
                  &host)
        , session(&context.auth()) {
        // Routed before the caller's routes and before AppRoot exists, so a start that downloads
        // tasks gets an empty list.
        service.route("GET", "/todos", Response{200, "[]"});
        if (routes)
            routes(service);
        // AppRoot is created only after every route is in place, because a signed-in start sends
        // its profile request while it is being built.
        root = std::make_unique<AppRoot>(context, session, QStringLiteral("/"), [] { return false; });
        root->resize(1100, 750);
        root->show();
        root->activateWindow();
        // An active window is needed for the focus check in the password test.
        QVERIFY(QTest::qWaitForWindowActive(root.get()));
    }
    // SignedIn and SignedInWithoutToken both get StoredSignIn under "auth-storage" and differ only
    // in the token store, which the constructor fills only for SignedIn; stored runs afterwards,
    // so it can add keys or overwrite that one.
    static std::unique_ptr<LocalStorage> withSession(Start start,
                                                     const std::function<void(LocalStorage&)>& stored) {
        auto storage = LocalStorage::inMemory();
        if (start != SignedOut)
            storage->setItem(QStringLiteral("auth-storage"), StoredSignIn);
        if (stored)
            stored(*storage);
        return storage;
    }
    SignInDialog& dialog() { return *qobject_cast<SignInDialog*>(findDialog()); }
    // Looks among the sign-in panel's children, so it finds the dialog only while the panel holds
    // one.
    QWidget* findDialog() { return root->mainPage()->signInPanel()->findChild<SignInDialog*>(); }
    // Opens through the auth store rather than by a click, then waits because the panel shows
    // asynchronously.
    void openDialog() {
        context.auth().openLoginModal();
        QTRY_VERIFY(root->mainPage()->signInPanel()->isVisible());
    }
    // Fills the fields and calls submit directly; the body checks in the tests compare against
    // exactly these values.
    void submitLogin(const QString& phone, const QString& password) {
        context.auth().openLoginModal();
        QTRY_VERIFY(root->mainPage()->signInPanel()->isVisible());
        dialog().phoneField()->setText(phone);
        dialog().passwordField()->setText(password);
        dialog().submit();
    }

    // Declaration order is construction order: context takes storage, clock, tokens, host and the
    // service's base URL, and session takes context. These members must stay above context and
    // session, and root, declared last, is destroyed first.
    FakeService service;
    FakeHost host;
    ManualClock clock;
    MemoryTokenStore tokens;
    std::unique_ptr<LocalStorage> storage;
    WindowContext context;
    AuthSession session;
    std::unique_ptr<AppRoot> root;
};

} // namespace

class TestSignInWiring : public QObject {
    Q_OBJECT
private slots:
    // One POST carries phone and password; the answer's token lands in the token store and its
    // nickname in the session, then the panel hides and the modal flag clears.
    void passwordSignInReachesTheServiceAndClosesTheDialog() {
        Window w;
        w.service.route("POST", "/auth/login", Response{200, SignInAnswer});
        w.submitLogin(QStringLiteral("13812345678"), QStringLiteral("abc123"));
        // Checked before any wait, so it records where focus sits right after submit.
        QCOMPARE(QApplication::focusWidget(), w.dialog().phoneField());
        QTRY_VERIFY(w.session.isSignedIn());
        // Exactly one request shows that the submit was sent once.
        const QList<FakeService::Request> sent = w.service.requests("POST", "/auth/login");
        QCOMPARE(sent.size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(sent.constFirst().body).object();
        QCOMPARE(body.value("phone").toString(), QStringLiteral("13812345678"));
        QCOMPARE(body.value("password").toString(), QStringLiteral("abc123"));
        QCOMPARE(w.tokens.token().value_or(QString()), QStringLiteral("tok-7"));
        QCOMPARE(w.session.nickname().value_or(QString()), QStringLiteral("小红"));
        QTRY_VERIFY(!w.root->mainPage()->signInPanel()->isVisible());
        QVERIFY(!w.session.isLoginModalOpen());
    }

    // A 401 with a message: the dialog shows the service's text as given, leaves its busy state,
    // and nothing is signed in or stored.
    void aServiceErrorIsShownInTheDialog() {
        Window w;
        w.service.route("POST", "/auth/login", Response{401, R"({"message":"手机号或密码错误"})"});
        w.submitLogin(QStringLiteral("13812345678"), QStringLiteral("wrong1"));
        QTRY_COMPARE(w.dialog().error(), QStringLiteral("手机号或密码错误"));
        QVERIFY(!w.dialog().isBusy());
        QVERIFY(!w.session.isSignedIn());
        QVERIFY(w.root->mainPage()->signInPanel()->isVisible());
        QVERIFY(!w.tokens.token());
    }

    // Each dialog mode maps to its own code-request endpoint.
    void aCodeRequestGoesToTheEndpointOfTheDialogsMode_data() {
        QTest::addColumn<SignInDialog::Mode>("mode");
        QTest::addColumn<QString>("path");
        QTest::newRow("sign-in") << SignInDialog::Mode::Login << "/auth/send-login-code";
        QTest::newRow("registration") << SignInDialog::Mode::Register << "/auth/send-code";
        QTest::newRow("reset") << SignInDialog::Mode::ResetPassword << "/auth/send-reset-code";
    }
    void aCodeRequestGoesToTheEndpointOfTheDialogsMode() {
        QFETCH(SignInDialog::Mode, mode);
        QFETCH(QString, path);
        Window w;
        // All three endpoints answer 409, so whichever one the mode picks ends with the error
        // shown; one recorded request then proves only that endpoint was hit.
        for (const char* p : {"/auth/send-login-code", "/auth/send-code", "/auth/send-reset-code"})
            w.service.route("POST", QString::fromLatin1(p), Response{409, R"({"message":"该手机号已注册"})"});
        w.openDialog();
        emit w.dialog().codeRequested(mode, QStringLiteral("13812345678"));
        QTRY_COMPARE(w.dialog().error(), QStringLiteral("该手机号已注册"));
        QCOMPARE(w.service.requests().size(), 1);
        // Routes and filtered requests take paths below /api, while the raw target includes the
        // prefix.
        QCOMPARE(w.service.requests().constFirst().target, ("/api" + path).toUtf8());
        const QJsonObject body = QJsonDocument::fromJson(w.service.requests().constFirst().body).object();
        QCOMPARE(body.value("phone").toString(), QStringLiteral("13812345678"));
    }

    // Registration sends the code, leaves out nickname when none is given, and once signed in
    // triggers one task download.
    void registrationSignsInAndDownloadsTheTasks() {
        Window w;
        w.service.route("POST", "/auth/register", Response{200, SignInAnswer});
        w.openDialog();
        emit w.dialog().registerRequested(QStringLiteral("13812345678"), QStringLiteral("abc123"),
                                          QStringLiteral("123456"));
        QTRY_VERIFY(w.session.isSignedIn());
        const QJsonObject body =
            QJsonDocument::fromJson(w.service.requests("POST", "/auth/register").constFirst().body).object();
        QCOMPARE(body.value("code").toString(), QStringLiteral("123456"));
        QVERIFY(!body.contains("nickname"));
        QTRY_COMPARE(w.service.requests("GET", "/todos").size(), 1);
        QTRY_VERIFY(!w.root->mainPage()->signInPanel()->isVisible());
    }

    // The wechat button fetches a page URL and session id and opens the URL through the host; each
    // WechatPollMs advance of the manual clock yields one poll. A pending answer leaves the
    // session signed out.
    void wechatOpensThePageInTheBrowserAndPollsUntilSignedIn() {
        Window w;
        w.service.route("GET", "/auth/login/wechat/url",
                        Response{200, "{\"url\":\"http://127.0.0.1:9/qr?s=abc\",\"sessionId\":\"abc\"}"});
        w.service.route("GET", "/auth/login/wechat/poll?sessionId=abc",
                        Response{200, R"({"status":"pending"})"});
        w.openDialog();
        w.dialog().findChild<QToolButton*>(QStringLiteral("wechat"))->click();
        QTRY_COMPARE(w.host.count(QStringLiteral("openUrl http://127.0.0.1:9/qr?s=abc")), 1);
        w.clock.advance(SignInDialog::WechatPollMs);
        QTRY_COMPARE(w.service.requests("GET", "/auth/login/wechat/poll?sessionId=abc").size(), 1);
        QVERIFY(!w.session.isSignedIn());
        w.service.route("GET", "/auth/login/wechat/poll?sessionId=abc",
                        Response{200, QByteArray(R"({"status":"success",)") + SignInAnswer.mid(1)});
        w.clock.advance(SignInDialog::WechatPollMs);
        QTRY_VERIFY(w.session.isSignedIn());
        QCOMPARE(w.tokens.token().value_or(QString()), QStringLiteral("tok-7"));
        QTRY_VERIFY(!w.root->mainPage()->signInPanel()->isVisible());
    }

    // Status 200 keeps the session and lets the upload follow; 401 means the service ended it.
    void startWithAnEarlierSessionRefreshesTheProfileThenUploads_data() {
        QTest::addColumn<int>("profileStatus");
        QTest::addColumn<bool>("uploads");
        QTest::newRow("session valid") << 200 << true;
        QTest::newRow("session ended on the service") << 401 << false;
    }
    void startWithAnEarlierSessionRefreshesTheProfileThenUploads() {
        QFETCH(int, profileStatus);
        QFETCH(bool, uploads);
        // profileStatus is captured by reference and the routes run before AppRoot, so the
        // start-up requests find them.
        Window w(Window::SignedIn, [&](FakeService& service) {
            service.route("GET", "/auth/profile",
                          Response{profileStatus,
                                   profileStatus == 200 ? ProfileAnswer : R"({"message":"登录已过期"})"});
            service.route("POST", "/todos/sync", Response{200, R"({"success":true})"});
        });
        QTRY_COMPARE(w.service.requests("GET", "/auth/profile").size(), 1);
        // The live channel's event stream opens beside it and changes nothing; of the requests
        // that read or write data, the profile check comes first.
        const auto requests = w.service.requests();
        const auto first = std::find_if(requests.cbegin(), requests.cend(), [](const auto& request) {
            return request.target != QByteArray("/api/stream/events");
        });
        QVERIFY(first != requests.cend());
        QCOMPARE(first->target, QByteArray("/api/auth/profile"));
        // The bearer header comes from the token store's "tok-7".
        QCOMPARE(first->header("Authorization"), QByteArray("Bearer tok-7"));
        if (uploads) {
            QTRY_COMPARE(w.service.requests("POST", "/todos/sync").size(), 1);
            QVERIFY(w.session.isSignedIn());
        } else {
            // After a 401 the session signs out, the token is cleared and no sync upload goes out.
            QTRY_VERIFY(!w.session.isSignedIn());
            QVERIFY(!w.tokens.token());
            QCOMPARE(w.service.requests("POST", "/todos/sync").size(), 0);
        }
    }

    // Seeds the task store's key with both flags true; after start both are clear and one sync
    // upload is sent.
    void startClearsTheSyncFlagsOfAnEarlierRun() {
        // A run that ended during a download left isFetching set; it would hold every upload back.
        const QString stored =
            QStringLiteral(R"({"state":{"todos":[{"id":"a","text":"a","completed":false,)"
                           R"("createdAt":1}],"isFetching":true,"isSyncing":true},"version":0})");
        Window w(
            Window::SignedIn,
            [](FakeService& service) {
                service.route("GET", "/auth/profile", Response{200, ProfileAnswer});
                service.route("POST", "/todos/sync", Response{200, R"({"success":true})"});
            },
            [&](LocalStorage& storage) { storage.setItem(QStringLiteral("korvix-todo-storage"), stored); });
        QTRY_COMPARE(w.service.requests("POST", "/todos/sync").size(), 1);
        // QTRY because the sync reply arrives asynchronously.
        QTRY_VERIFY(!w.context.todos().isSyncing());
        QVERIFY(!w.context.todos().isFetching());
        QVERIFY(w.session.isSignedIn());
    }

    // A stored signed-in session without a token: sign-out happens while the window is built, with
    // no request sent, while the stored tasks remain.
    void startSignedInWithoutATokenSignsOutKeepsTheTasksAndAsksToSignIn() {
        const QString stored = QStringLiteral(R"({"state":{"todos":[{"id":"mine","text":"mine",)"
                                              R"("completed":false,"createdAt":1}]},"version":0})");
        // Must precede construction, since the warning is raised while the window is built.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^Fetch profile error: signed in without a token"));
        Window w(Window::SignedInWithoutToken, {}, [&](LocalStorage& storage) {
            storage.setItem(QStringLiteral("korvix-todo-storage"), stored);
        });
        // Plain checks suffice because the sign-out has already happened during construction.
        QVERIFY(!w.session.isSignedIn());
        QVERIFY(!w.session.nickname());
        QVERIFY(w.root->mainPage()->signInPanel()->isVisible());
        QCOMPARE(w.context.todos().todos().size(), 1);
        QCOMPARE(w.context.todos().todos().constFirst().id(), QStringLiteral("mine"));
        QVERIFY(w.service.requests().isEmpty());
        // And so the stored session says.
        const auto auth = w.storage->getItem(QStringLiteral("auth-storage"));
        // The sign-out is written back, so the next start also begins signed out.
        QVERIFY(auth && auth->contains(QStringLiteral("\"isLoggedIn\":false")));
    }

    // Whether the host manages to open the QR page.
    void aQrPageTheBrowserCannotOpenShowsItsAddress_data() {
        QTest::addColumn<bool>("opens");
        QTest::newRow("opened") << true;
        QTest::newRow("no browser") << false;
    }
    void aQrPageTheBrowserCannotOpenShowsItsAddress() {
        QFETCH(bool, opens);
        Window w;
        w.service.route("GET", "/auth/login/wechat/url",
                        Response{200, "{\"url\":\"http://127.0.0.1:9/qr?s=abc\",\"sessionId\":\"abc\"}"});
        w.service.route("GET", "/auth/login/wechat/poll?sessionId=abc",
                        Response{200, R"({"status":"pending"})"});
        if (!opens) {
            // Makes the host's openUrl fail, which produces the expected warning.
            w.host.failing.insert(QStringLiteral("openUrl"));
            QTest::ignoreMessage(QtWarningMsg, "could not open the WeChat sign-in page");
        }
        w.openDialog();
        w.dialog().findChild<QToolButton*>(QStringLiteral("wechat"))->click();
        QTRY_VERIFY(w.dialog().isQrViewShown());
        const QString frame = w.dialog().qrFrame()->text();
        // The frame shows the opened notice only when the page opened, and the address only when
        // it could not.
        QCOMPARE(frame.contains(QStringLiteral("已在浏览器中打开")), opens);
        QCOMPARE(frame.contains(QStringLiteral("http://127.0.0.1:9/qr?s=abc")), !opens);
    }
};

QTEST_MAIN(TestSignInWiring)
#include "tst_signinwiring.moc"
