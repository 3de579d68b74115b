// Collaboration against the real mireva-server: two phone accounts bind, search and unbind
// through the profile centre's collaboration tab; a WeChat account binds too, receives a task
// assigned to it, sees who it came from and completes it for the assigner.
#include "account/AuthStore.h"
#include "account/ServiceClient.h"
#include "account/Session.h"
#include "account/TokenStore.h"
#include "core/LocalStorage.h"
#include "core/SettingsStore.h"
#include "core/SyncSet.h"
#include "core/Today.h"
#include "fakes/ManualClock.h"
#include "fakes/ServiceProcess.h"
#include "profile/TeamTab.h"
#include "shell/WindowContext.h"
#include "sync/SyncEngine.h"
#include "tasks/TaskListModel.h"
#include "tasks/TaskListView.h"
#include "tasks/TodoStore.h"
#include "tasks/TodoSync.h"
#include "team/AvatarLoader.h"
#include "team/TeamStore.h"
#include "ui/Appearance.h"

#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>

#include <QCoroTask>

using namespace mireva;

namespace {

// One signed-in window with the collaboration tab shown. Its clock starts at the real
// present: the service dates the codes by its own.
struct Account {
    // Members are built in declaration order, so clock, storage and tokens already exist when
    // context takes their addresses, and session then wraps the context's auth store. The
    // appearance callback here always returns false.
    explicit Account(const QString& url)
        : clock(QDateTime::currentMSecsSinceEpoch())
        , storage(LocalStorage::inMemory())
        , context(QStringLiteral("main"), storage.get(), &clock, ServiceAccess{&tokens, url})
        , session(&context.auth())
        , appearance(context.settings(), [] { return false; }) {
        // No layout is installed on page, so the tab's size is set by hand to fill it. Being a
        // child of page, the tab is deleted with it. Showing the page is what lets the later
        // isVisible checks pass.
        page.resize(700, 700);
        tab = new TeamTab(session, context.team(), &clock, appearance, &page);
        tab->resize(page.size());
        page.show();
    }
    TeamStore& team() { return context.team(); }
    TodoStore& todos() { return context.todos(); }
    // userId and phone assume a signed-in user: the user and its id are dereferenced without a
    // check.
    QString userId() { return *context.auth().user()->idText(); }
    QString phone() { return context.auth().user()->phone(); }
    // True only when all three hold at once: the engine is idle, nothing is pending and no sync
    // runs. The waits below poll this to know that a full round trip has ended.
    bool synced() {
        TodoSync& sync = context.todoSync();
        return sync.engine().state() == SyncEngine::State::Idle && !sync.hasPendingChanges() &&
               !sync.isSyncing();
    }

    // Nothing moves this clock but setNow and advance, so the tab's timers and the stores' delays
    // fire only when the test advances it.
    ManualClock clock;
    std::unique_ptr<LocalStorage> storage;
    MemoryTokenStore tokens;
    WindowContext context;
    AuthSession session;
    Appearance appearance;
    QWidget page;
    // Owned by page through the Qt parent; the pointer is only kept for the checks.
    TeamTab* tab;
};

} // namespace

// Each slot builds fresh accounts, but all of them talk to the one service process started in
// initTestCase.
class TestTeamService : public QObject {
    Q_OBJECT
private slots:
    // Runs once before any slot; if the service cannot start, the error text becomes the failure
    // message.
    void initTestCase() {
        QString error;
        QVERIFY2(m_service.start(QStringLiteral(MIREVA_SERVER), &error), qPrintable(error));
    }

    void bindSearchAndUnbind() {
        Account a(m_service.url());
        Account b(m_service.url());
        // Each test signs up with phone numbers used nowhere else, because the service keeps its
        // accounts for the whole run.
        QVERIFY(signUp(a, "13800000001", "甲"));
        QVERIFY(signUp(b, "13800000002", "乙"));

        // A shows a code, five minutes ahead.
        QCOMPARE(a.tab->codeLabel()->text(), QStringLiteral("------"));
        // This is the state before any code has been asked for.
        QCOMPARE(a.tab->codeHint()->text(), QStringLiteral("点击刷新生成，有效期 5 分钟"));
        // The clock was fixed when the account was built, and the service stamps the expiry with
        // its own time. A clock left behind would show more than five minutes left, for example
        // 5:02.
        a.clock.setNow(QDateTime::currentMSecsSinceEpoch()); // signing up took real time
        a.tab->refreshButton()->click();
        // Generation goes to the service, so this waits until the store holds a code.
        QTRY_VERIFY(a.team().bindCode().has_value());
        const QString code = *a.team().bindCode();
        QCOMPARE(a.tab->codeLabel()->text(), code);
        // The service's stamp and the clock's now may differ by under a second. Because the
        // seconds left round down, the hint can read 5:00 or 4:59.
        QVERIFY2(a.tab->codeHint()->text().endsWith("5:00") || a.tab->codeHint()->text().endsWith("4:59"),
                 qPrintable(a.tab->codeHint()->text()));

        // B's mistakes: its own phone and empty fields are refused here, a wrong code by the service.
        b.tab->phoneField()->setText(b.phone());
        b.tab->codeField()->setText(code);
        b.tab->bindButton()->click();
        // This refusal is checked without waiting, so it is decided in the tab before any request.
        QCOMPARE(b.tab->errorLine()->text(), QStringLiteral("不能绑定自己"));
        b.tab->phoneField()->clear();
        b.tab->bindButton()->click();
        QCOMPARE(b.tab->errorLine()->text(), QStringLiteral("请填写完整信息"));
        b.tab->phoneField()->setText(a.phone());
        // This picks a six-letter code that is sure to differ from the real one, so only the
        // service can reject it.
        b.tab->codeField()->setText(code == "AAAAAA" ? "BBBBBB" : "AAAAAA");
        b.tab->bindButton()->click();
        // The service's refusal arrives asynchronously, hence the retrying compare.
        QTRY_COMPARE(b.tab->errorLine()->text(), QStringLiteral("手机号或协作码错误，或协作码已过期"));
        QVERIFY(b.tab->errorLine()->isVisible());
        QCOMPARE(b.tab->codeField()->text().size(), 6); // kept

        // The code as typed, in small letters: the service takes any case.
        b.tab->codeField()->setText(code.toLower());
        b.tab->bindButton()->click();
        // The button is checked right after the click, while the request is still in flight, and
        // must already be disabled.
        QVERIFY(!b.tab->bindButton()->isEnabled());
        QTRY_VERIFY(b.tab->successLine()->isVisible());
        QVERIFY(b.tab->errorLine()->isHidden());
        QVERIFY(b.tab->phoneField()->text().isEmpty());
        QVERIFY(b.tab->codeField()->text().isEmpty());
        // Both input fields are cleared, and B's member list is refreshed from the bind reply
        // without a separate fetch.
        QCOMPARE(b.team().members().size(), 1);
        QCOMPARE(b.team().members().first().name, QStringLiteral("甲"));
        QCOMPARE(b.tab->membersHeading()->text(), QStringLiteral("协作成员 (1)"));
        // The success line hides on the manual clock, so advancing by SuccessMs hides it at once
        // with no real wait.
        b.clock.advance(TeamTab::SuccessMs);
        QVERIFY(b.tab->successLine()->isHidden());

        // The binding holds both ways.
        QCoro::waitFor(a.team().fetchMembers());
        QCOMPARE(a.team().members().size(), 1);
        QCOMPARE(a.team().members().first().name, QStringLiteral("乙"));
        QCOMPARE(a.team().members().first().idText(), b.userId());
        // The generated picture the service names is fetched from its own origin and decodes.
        const QString picture = a.team().members().first().avatar;
        // The address must pass allowedUrl before request is used. The wait ends on either a
        // picture or a failure, and the next line then tells the two apart instead of timing out.
        QVERIFY(!a.team().avatars().allowedUrl(picture).isEmpty());
        a.team().avatars().request(picture);
        QTRY_VERIFY(!a.team().avatars().picture(picture).isNull() || a.team().avatars().hasFailed(picture));
        QVERIFY(!a.team().avatars().hasFailed(picture));

        // The code expires on the clock; it stays, struck through.
        a.clock.advance(5 * 60 * 1000);
        QVERIFY(a.tab->codeHint()->text().contains("已过期"));
        QVERIFY(a.tab->codeLabel()->styleSheet().contains("line-through"));
        QCOMPARE(a.tab->codeLabel()->text(), code);

        // Search by phone and by name.
        b.tab->searchField()->setText("13800000001");
        // Matching uses both the phone and the name.
        QCOMPARE(b.tab->shownMembers().size(), 1);
        b.tab->searchField()->setText("甲");
        QCOMPARE(b.tab->shownMembers().size(), 1);
        b.tab->searchField()->setText("丙");
        QCOMPARE(b.tab->shownMembers().size(), 0);
        // The heading counts the filtered list: b still holds one member, yet it reads (0).
        QCOMPARE(b.tab->membersHeading()->text(), QStringLiteral("协作成员 (0)"));
        QVERIFY(b.tab->emptyLine()->isVisible());
        QCOMPARE(b.tab->emptyLine()->text(), QStringLiteral("未找到相关成员"));
        // The search is cleared so the member's row is shown again for memberRow to find.
        b.tab->searchField()->clear();

        // Unbinding asks first; cancelling sends nothing.
        QString asked;
        bool answer = false;
        // The question goes to this callback instead of a dialog. It records the text and answers
        // with whatever answer holds when it is called.
        b.tab->setConfirm([&](const QString& question) {
            asked = question;
            return answer;
        });
        QWidget* row = b.tab->memberRow(a.userId());
        QVERIFY(row);
        row->findChild<QToolButton*>("unbindMember")->click();
        QCOMPARE(asked, QStringLiteral("确定要解绑协作者 甲 吗？"));
        // A fresh fetch from the service still lists B, which proves the cancelled unbind sent
        // nothing.
        QCoro::waitFor(a.team().fetchMembers());
        QCOMPARE(a.team().members().size(), 1);
        answer = true;
        b.tab->memberRow(a.userId())->findChild<QToolButton*>("unbindMember")->click();
        // The unbind goes to the service, so the wait ends only when b's store has dropped the
        // member.
        QTRY_VERIFY(b.team().members().isEmpty());
        // This text differs from the no-match text shown during the search.
        QCOMPARE(b.tab->emptyLine()->text(), QStringLiteral("暂无协作成员"));
        QCoro::waitFor(a.team().fetchMembers());
        QVERIFY(a.team().members().isEmpty());

        // Sign-out forgets the code.
        QVERIFY(a.team().bindCode());
        a.context.auth().logout();
        QVERIFY(!a.team().bindCode());
        QCOMPARE(a.tab->codeLabel()->text(), QStringLiteral("------"));
    }

    void weChatAccountReceivesAnAssignedTask() {
        Account a(m_service.url());
        Account w(m_service.url());
        QVERIFY(signUp(a, "13800000003", "老板"));
        // The service gives a WeChat account a phone value starting with wx_, which the bind form
        // accepts in the phone field of the other side.
        QVERIFY(signInWithWechat(w, "微信同事"));
        QVERIFY(w.phone().startsWith("wx_"));

        // The WeChat account binds with the phone account's phone and code.
        QCoro::waitFor(a.team().generateBindCode());
        QVERIFY(a.team().bindCode());
        w.tab->phoneField()->setText(a.phone());
        w.tab->codeField()->setText(*a.team().bindCode());
        w.tab->bindButton()->click();
        QTRY_VERIFY(w.tab->successLine()->isVisible());
        QCoro::waitFor(a.team().fetchMembers());
        QCOMPARE(a.team().members().size(), 1);
        // This is a copy, so later fetches do not change it.
        const TeamMember colleague = a.team().members().first();
        QCOMPARE(colleague.name, QStringLiteral("微信同事"));

        // A's task list offers the member and names the assignee.
        Today todayA(&a.clock, nullptr);
        TaskListView listA(a.todos(), a.session, a.context.settings(), todayA, &a.clock, nullptr,
                           a.appearance);
        // With the team set, the view can offer the members as assignees and name them in the
        // assignment label.
        listA.setTeam(&a.team());
        listA.chooseAssignee(colleague.id);
        QCOMPARE(listA.assigneeButton()->text(), QStringLiteral("微信同事"));
        a.todos().setFilter("all");
        listA.addField()->setText("交给你的任务");
        listA.submitAdd();
        // The new task is expected first in the store's list.
        const Todo sent = a.todos().todos().first();
        QCOMPARE(sent.text(), QStringLiteral("交给你的任务"));
        QCOMPARE(sent.assigneeId(), colleague.id);
        // The assigner id is a JSON value, so it is compared as text with the signed-in user's id.
        QCOMPARE(sent.assignerId().toString(), a.userId());
        QCOMPARE(
            listA.model()
                ->data(listA.model()->index(listA.model()->rowOf(sent.id())), TaskListModel::AssignmentRole)
                .toString(),
            QStringLiteral("分配给 微信同事"));
        // The upload waits on the store's delay, which runs on the manual clock. Advancing by it
        // starts the upload, and real time is then given for the round trip.
        a.clock.advance(TodoStore::UploadDelayMs);
        QTRY_VERIFY_WITH_TIMEOUT(a.synced(), 15000);

        // W fetches: the task is there, from A, and its list names A from the members.
        Today todayW(&w.clock, nullptr);
        TaskListView listW(w.todos(), w.session, w.context.settings(), todayW, &w.clock, nullptr,
                           w.appearance);
        listW.setTeam(&w.team());
        // Members are fetched before syncing, so the list can name the assigner when the task
        // arrives.
        QCoro::waitFor(w.team().fetchMembers());
        w.todos().setFilter("all");
        w.context.syncs().syncNow();
        // Both conditions are required: the task must be present and the sync must have settled,
        // so later reads see a finished download.
        QTRY_VERIFY_WITH_TIMEOUT(w.todos().todo(sent.id()).has_value() && w.synced(), 15000);
        const Todo received = *w.todos().todo(sent.id());
        QVERIFY(w.todos().isReceived(received));
        // rowOf gives a negative row when the task is not in the model.
        const int row = listW.model()->rowOf(sent.id());
        QVERIFY(row >= 0);
        QCOMPARE(listW.model()->data(listW.model()->index(row), TaskListModel::AssignmentRole).toString(),
                 QStringLiteral("来自 老板"));

        // W completes it; A's list shows it completed after its next download.
        w.todos().toggleTodo(sent.id());
        QVERIFY(w.todos().todo(sent.id())->completed());
        // The same delay applies to W's change before it is uploaded.
        w.clock.advance(TodoStore::UploadDelayMs);
        QTRY_VERIFY_WITH_TIMEOUT(w.synced(), 15000);
        bool completedForA = false;
        // W's upload may not be visible to A's first download. A therefore syncs up to 50 times,
        // pausing 100 ms between rounds, and each round first waits for A to settle.
        for (int attempt = 0; attempt < 50 && !completedForA; ++attempt) {
            a.context.syncs().syncNow();
            QTRY_VERIFY_WITH_TIMEOUT(a.synced(), 15000);
            completedForA = a.todos().todo(sent.id()) && a.todos().todo(sent.id())->completed();
            if (!completedForA)
                QTest::qWait(100);
        }
        QVERIFY(completedForA);
    }

private:
    // The service exposes the verification code it issued through codeFor. An empty code ends the
    // sign-up as a failure before registering. Every account gets the same password.
    bool signUp(Account& account, const QString& phone, const QString& nickname) {
        AuthStore& auth = account.context.auth();
        if (!QCoro::waitFor(auth.sendVerificationCode(phone)).ok())
            return false;
        const QString code = m_service.codeFor(phone);
        return !code.isEmpty() &&
               QCoro::waitFor(auth.registerAccount(phone, "abc123", nickname, code)).ok() &&
               auth.isLoggedIn();
    }

    // The service's WeChat stand-in: its page's button confirms with a name.
    bool signInWithWechat(Account& account, const QString& name) {
        AuthStore& auth = account.context.auth();
        // The login URL and the session id come from one call. A failed result ends the sign-in at
        // once.
        const ServiceResult<AuthStore::WechatLogin> login = QCoro::waitFor(auth.getWechatLoginUrl());
        if (!login)
            return false;
        // The page's path is switched from /dev/qr to /dev/confirm. The query is rebuilt with the
        // same state and the chosen name, both percent-encoded so the Chinese name survives.
        QUrl confirm(login.value().url);
        const QString state = QUrlQuery(confirm).queryItemValue("state");
        confirm.setPath(confirm.path().replace("/dev/qr", "/dev/confirm"));
        confirm.setQuery(QStringLiteral("state=%1&name=%2")
                             .arg(QString::fromLatin1(QUrl::toPercentEncoding(state)),
                                  QString::fromLatin1(QUrl::toPercentEncoding(name))));
        // A separate network manager sends the confirmation, outside the app's own client.
        QNetworkAccessManager network;
        // reply is declared after network, so it is destroyed first, while its manager still
        // exists.
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(confirm)));
        // After ten seconds without an answer, the sign-in fails.
        if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 10000))
            return false;
        // An HTTP error only warns; whether the sign-in succeeded is decided by the status check
        // below.
        if (reply->error() != QNetworkReply::NoError)
            qWarning() << "WeChat stand-in:" << reply->errorString();
        // Success needs both the Success status for the session and a logged-in store.
        return QCoro::waitFor(auth.checkWechatLoginStatus(login.value().sessionId)) ==
                   AuthStore::WechatStatus::Success &&
               auth.isLoggedIn();
    }

    // A single service process serves every slot. Its url is handed to each Account.
    ServiceProcess m_service;
};

QTEST_MAIN(TestTeamService)
#include "tst_teamservice.moc"
