// The profile centre and its SMS phone dialog, with a session the test sets.
#include "account/ServiceClient.h"
#include "account/TokenStore.h"
#include "core/AppStore.h"
#include "core/LocalStorage.h"
#include "core/SettingsStore.h"
#include "fakes/FakeSession.h"
#include "fakes/ManualClock.h"
#include "focus/FocusStore.h"
#include "profile/ProfileCentre.h"
#include "profile/ProfileHomeTab.h"
#include "profile/SmsPhoneDialog.h"
#include "profile/StatisticsChartPlugin.h"
#include "profile/StatisticsCharts.h"
#include "profile/TeamTab.h"
#include "tasks/TodoStore.h"
#include "team/TeamStore.h"
#include "ui/Appearance.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace mireva;

namespace {

// An account signed in by phone with no SMS phone bound; the card then masks the account phone
// itself.
QJsonObject phoneUser() {
    return {{"id", 7}, {"phone", "13812345678"}, {"nickname", "alice"}, {"sms_phone", QJsonValue::Null}};
}
// An account whose phone field is not a number; the card shows that no phone is bound, and the
// dialog skips the identity step.
QJsonObject wechatUser() {
    return {{"id", 8},
            {"phone", "wx_0123456789abcdef"},
            {"nickname", "微信用户"},
            {"sms_phone", QJsonValue::Null}};
}

// The charts plugin as built next to the program.
StatisticsChartPlugin& builtCharts() {
    // A function-local static, so every Centre using the default shares one plugin object, built
    // on first use from the path the build supplies.
    static StatisticsChartPlugin plugin(QStringLiteral(MIREVA_CHARTS_PLUGIN));
    return plugin;
}

// A profile centre as the main page holds it: shown while showProfile is true.
struct Centre {
    // Members initialise in their declared order, not the order of this list, so clock, storage
    // and tokens must stay declared ahead of the stores that take their addresses.
    explicit Centre(const std::optional<QJsonObject>& user = phoneUser(),
                    StatisticsChartPlugin& charts = builtCharts())
        : storage(LocalStorage::inMemory())
        , view(storage.get())
        , settings(&view)
        , app(&view)
        , todos(&view, &clock, &settings)
        , focus(&view, &clock)
        , client(&tokens, QStringLiteral("http://127.0.0.1:9/api"), &clock)
        , team(&client)
        , appearance(settings, [] { return false; }) {
        todos.setTodos({});
        // std::nullopt leaves the fake session signed out; a user fills the session's name and
        // profile before the centre is built.
        if (user) {
            session.signedIn = true;
            session.user = user->value("nickname").toString();
            session.userProfile = UserProfile(*user);
        }
        page.resize(1000, 700);
        // The centre is a child of page, so page's destructor deletes it. Since page is declared
        // after the stores, it is destroyed before them, while everything the centre refers to
        // still exists.
        centre = new ProfileCentre(session, app, todos, focus, team, &clock, appearance, &page, &charts);
        centre->setGeometry(page.rect());
        // Visibility is set once now and again on every store change, as the main page does, so
        // setShowProfile shows and hides the centre.
        QObject::connect(&app, &AppStore::changed, centre, [this] { centre->setVisible(app.showProfile()); });
        centre->setVisible(app.showProfile());
        page.show();
        page.activateWindow();
        // Waiting for activation lets the focus assertions in the tests hold.
        QVERIFY(QTest::qWaitForWindowActive(&page));
    }
    ProfileHomeTab* home() const { return centre->homeTab(); }
    SmsPhoneDialog* dialog() const { return centre->phoneDialog(); }

    ManualClock clock;
    FakeSession session;
    std::unique_ptr<LocalStorage> storage;
    StorageView view;
    SettingsStore settings;
    AppStore app;
    TodoStore todos;
    FocusStore focus;
    MemoryTokenStore tokens;
    ServiceClient client;
    TeamStore team;
    Appearance appearance;
    QWidget page;
    ProfileCentre* centre;
};

// Focuses the field and then sends real key presses, so the field's input filtering applies, which
// setText would bypass.
void type(QLineEdit* field, const QString& text) {
    field->setFocus();
    QTest::keyClicks(field, text);
}

} // namespace

class TestProfileCentre : public QObject {
    Q_OBJECT
private slots:
    void signedOutShowsTheSignInCard() {
        Centre c(std::nullopt);
        c.app.setShowProfile(true);
        QVERIFY(!c.centre->showsSignedInPanel());
        QVERIFY(c.centre->signInButton()->isVisible());
        QVERIFY(!c.centre->signOutButton()->isVisible());
        // Signing in from the card closes the profile and opens the session's modal.
        c.centre->signInButton()->click();
        QVERIFY(!c.app.showProfile());
        QVERIFY(c.session.modalOpen);
    }

    void tabsFollowTheStoredTab() {
        Centre c;
        c.app.setShowProfile(true);
        QVERIFY(c.centre->homeTab()->isVisible());
        // The tab button writes the tab to AppStore; the centre shows the tab the store holds and
        // marks the button with the active property.
        c.centre->tabButton("team")->click();
        QCOMPARE(c.app.profileTab(), QStringLiteral("team"));
        QVERIFY(!c.centre->homeTab()->isVisible());
        QVERIFY(c.centre->teamTab()->isVisible());
        QVERIFY(c.centre->tabButton("team")->property("active").toBool());
    }

    void profileCardShowsTheMaskedSmsPhone_data() {
        QTest::addColumn<QJsonObject>("user");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("tip");
        // The masked line keeps the first three and last four digits. The tooltip and the
        // accessible name both switch between changing and binding, depending on the account.
        QTest::newRow("phone account") << phoneUser() << "短信提示: 138****5678"
                                       << "修改短信提示手机号";
        QTest::newRow("WeChat account") << wechatUser() << "短信提示: 未绑定手机号"
                                        << "绑定手机号";
    }
    void profileCardShowsTheMaskedSmsPhone() {
        QFETCH(QJsonObject, user);
        QFETCH(QString, line);
        QFETCH(QString, tip);
        Centre c(user);
        c.app.setShowProfile(true);
        QCOMPARE(c.home()->smsPhoneLabel()->text(), line);
        QCOMPARE(c.home()->smsPhoneButton()->toolTip(), tip);
        QCOMPARE(c.home()->smsPhoneButton()->accessibleName(), tip);
    }

    void nicknameEditing() {
        Centre c;
        c.app.setShowProfile(true);
        QSignalSpy requests(c.centre, &ProfileCentre::nicknameChangeRequested);
        c.home()->nicknameButton()->click();
        QVERIFY(c.home()->isEditingNickname());
        QCOMPARE(c.home()->nicknameField()->text(), QStringLiteral("alice"));
        QVERIFY(c.home()->nicknameField()->hasFocus());
        // A nickname of only spaces is refused with an error, editing stays open, and no request
        // is emitted.
        c.home()->nicknameField()->setText("   ");
        QTest::keyClick(c.home()->nicknameField(), Qt::Key_Return);
        QCOMPARE(c.home()->nicknameError(), QStringLiteral("昵称不能为空"));
        QVERIFY(c.home()->isEditingNickname());
        QCOMPARE(requests.count(), 0);

        c.home()->nicknameField()->setText("  小明 ");
        c.home()->nicknameConfirm()->click();
        QCOMPARE(requests.count(), 1);
        // The nickname is trimmed before it is emitted, and the field then stays busy until
        // finishNickname answers.
        QCOMPARE(requests.at(0).at(0).toString(), QStringLiteral("小明"));
        QVERIFY(c.home()->isNicknameBusy());
        QVERIFY(c.home()->nicknameError().isEmpty());
        // A non-empty message keeps editing open, shows the message and clears busy; an empty
        // message ends the editing.
        c.centre->finishNickname("修改昵称失败");
        QCOMPARE(c.home()->nicknameError(), QStringLiteral("修改昵称失败"));
        QVERIFY(c.home()->isEditingNickname());
        QVERIFY(!c.home()->isNicknameBusy());

        c.home()->nicknameConfirm()->click();
        c.centre->finishNickname(QString());
        QVERIFY(!c.home()->isEditingNickname());

        // Escape in the field ends the editing; the cancel button also clears the error.
        c.home()->nicknameButton()->click();
        QVERIFY(c.home()->nicknameField()->hasFocus());
        QTest::keyClick(c.home()->nicknameField(), Qt::Key_Escape);
        QVERIFY(!c.home()->isEditingNickname());
        c.home()->nicknameButton()->click();
        // Confirming an empty field sets an error, which the cancel button must then clear.
        c.home()->nicknameField()->clear();
        c.home()->nicknameConfirm()->click();
        c.home()->nicknameCancel()->click();
        QVERIFY(!c.home()->isEditingNickname());
        QVERIFY(c.home()->nicknameError().isEmpty());
    }

    // Hiding and showing again resets the range to All, ends nickname editing and closes the phone
    // dialog.
    void eachOpeningStartsFresh() {
        Centre c;
        c.app.setShowProfile(true);
        c.home()->rangeButton(StatsRange::Week)->click();
        QCOMPARE(c.home()->range(), StatsRange::Week);
        c.home()->nicknameButton()->click();
        c.home()->smsPhoneButton()->click();
        QVERIFY(c.dialog()->isVisible());
        c.app.setShowProfile(false);
        c.app.setShowProfile(true);
        QCOMPARE(c.home()->range(), StatsRange::All);
        QVERIFY(!c.home()->isEditingNickname());
        QVERIFY(!c.dialog()->isVisible());
    }

    void figuresFollowTheRangeAndReachTheCharts() {
        Centre c;
        const qint64 now = c.clock.nowMs();
        // Forty days back, so these tasks fall outside Today. Under Today the total drops from 3
        // to 2 and the rate goes from 33% to 50%: b, old and still open, drops out, while a,
        // completed now, and c, created now, remain.
        const qint64 lastMonth = now - 40LL * 24 * 3600 * 1000;
        c.todos.setTodos({Todo(QJsonObject{{"id", "a"},
                                           {"text", "a"},
                                           {"createdAt", lastMonth},
                                           {"completed", true},
                                           {"completedAt", now}}),
                          Todo(QJsonObject{{"id", "b"}, {"text", "b"}, {"createdAt", lastMonth}}),
                          Todo(QJsonObject{{"id", "c"}, {"text", "c"}, {"createdAt", now}})});
        c.app.setShowProfile(true);
        QVERIFY(c.home()->completionChart());
        // The ring is the plugin's widget; its accessible description carries the same figures as
        // the labels.
        QWidget* ring = c.home()->completionChart()->widget();
        QVERIFY(ring->isVisible());
        QCOMPARE(c.home()->totalFigure()->text(), QStringLiteral("3"));
        QCOMPARE(c.home()->completedFigure()->text(), QStringLiteral("1"));
        QCOMPARE(ring->accessibleDescription(), QStringLiteral("完成率 33%，已完成 1 项，待办 2 项"));
        c.home()->rangeButton(StatsRange::Today)->click();
        QCOMPARE(c.home()->totalFigure()->text(), QStringLiteral("2"));
        QCOMPARE(ring->accessibleDescription(), QStringLiteral("完成率 50%，已完成 1 项，待办 1 项"));
        c.todos.setTodos({});
        // Clearing the tasks updates the ring at once, with no new opening of the centre.
        QCOMPARE(ring->accessibleDescription(), QStringLiteral("完成率 0%，已完成 0 项，待办 0 项"));

        QVERIFY(c.home()->focusChart());
        QWidget* bars = c.home()->focusChart()->widget();
        QVERIFY(bars->isVisible());
        // Focus minutes added to the store reach both the bars' description and the total figure.
        c.focus.addCompletedFocus(25);
        QVERIFY2(bars->accessibleDescription().endsWith(QStringLiteral(" 25 分钟")),
                 qPrintable(bars->accessibleDescription()));
        QCOMPARE(c.home()->focusFigure()->accessibleName(), QStringLiteral("累计专注 25 分钟"));
        if (const QByteArray dir = qgetenv("MIREVA_E2E_SHOTS_DIR"); !dir.isEmpty())
            c.centre->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/profile-home-bars.png"));
    }

    void withoutTheChartsPluginTheFiguresShowAlone() {
        // A plugin path that does not exist. The warning is declared before the centre loads the
        // plugin, because ignoreMessage fails the test if the message never arrives. It covers a
        // single occurrence.
        StatisticsChartPlugin missing(
            QDir(QDir::tempPath()).filePath(QStringLiteral("no-such-plugin/mireva-charts")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^no statistics charts: ")));
        Centre c(phoneUser(), missing);
        // The figures are still counted when no chart can show them.
        c.todos.setTodos({Todo(QJsonObject{{"id", "a"}, {"text", "a"}, {"completed", true}}),
                          Todo(QJsonObject{{"id", "b"}, {"text", "b"}})});
        c.app.setShowProfile(true);
        QCOMPARE(c.home()->completionChart(), nullptr);
        QCOMPARE(c.home()->focusChart(), nullptr);
        QCOMPARE(c.home()->totalFigure()->text(), QStringLiteral("2"));
        QCOMPARE(c.home()->completedFigure()->text(), QStringLiteral("1"));
        c.focus.addCompletedFocus(5);
        QCOMPARE(c.home()->focusFigure()->accessibleName(), QStringLiteral("累计专注 5 分钟"));
        // A second profile of the process asks the same plugin: no second warning.
        Centre again(phoneUser(), missing);
        again.app.setShowProfile(true);
        QCOMPARE(again.home()->completionChart(), nullptr);
    }

    void pendingPhoneRequestOpensTheDialogOnceSignedIn() {
        Centre c(std::nullopt);
        // A bind request while signed out shows the centre but keeps the request pending. The
        // session's signIn then opens the dialog at step 2 and clears the pending flag.
        c.app.openBindPhone();
        QVERIFY(c.centre->isVisible());
        QVERIFY(!c.dialog()->isVisible());
        QVERIFY(c.app.pendingBindPhone()); // waits for a signed-in user
        c.session.signedIn = true;
        c.session.userProfile = UserProfile(wechatUser());
        c.session.signIn("微信用户");
        QVERIFY(c.dialog()->isVisible());
        QVERIFY(!c.app.pendingBindPhone());
        QCOMPARE(c.dialog()->step(), 2);
        QCOMPARE(c.dialog()->title(), QStringLiteral("绑定手机号"));
    }

    void phoneDialogSteps() {
        Centre c;
        c.app.setShowProfile(true);
        c.home()->smsPhoneButton()->click();
        SmsPhoneDialog* d = c.dialog();
        QSignalSpy codes(d, &SmsPhoneDialog::codeRequested);
        QSignalSpy changes(d, &SmsPhoneDialog::changeRequested);
        QCOMPARE(d->step(), 1);
        QCOMPARE(d->title(), QStringLiteral("修改短信提示手机号"));
        QVERIFY(d->middleField()->hasFocus());
        QVERIFY(!d->nextButton()->isEnabled());
        // The field keeps digits only and holds four: "12a3" becomes "123", Return with three
        // digits does nothing, and typing "456" adds only the 4.
        type(d->middleField(), "12a3");
        QCOMPARE(d->middleField()->text(), QStringLiteral("123"));
        QTest::keyClick(d->middleField(), Qt::Key_Return); // three digits: nothing happens
        QCOMPARE(d->step(), 1);
        type(d->middleField(), "456");
        QCOMPARE(d->middleField()->text(), QStringLiteral("1234"));
        QTest::keyClick(d->middleField(), Qt::Key_Return);
        QCOMPARE(d->step(), 2);
        QVERIFY(d->phoneField()->hasFocus());
        QVERIFY(d->backButton()->isVisible());
        QCOMPARE(d->confirmButton()->text(), QStringLiteral("确认修改"));

        QVERIFY(!d->sendButton()->isEnabled());
        // Eleven digits enable the send button, but the number is checked on click: a number that
        // fails the check gives an error and no signal.
        type(d->phoneField(), "12345678901");
        QVERIFY(d->sendButton()->isEnabled());
        d->sendButton()->click();
        QCOMPARE(d->error(), QStringLiteral("请输入有效的新手机号"));
        QCOMPARE(codes.count(), 0);
        d->phoneField()->setText("13912345678");
        d->sendButton()->click();
        QCOMPARE(codes.count(), 1);
        QCOMPARE(codes.at(0).at(0).toString(), QStringLiteral("13912345678"));
        QVERIFY(d->error().isEmpty());
        // The send button is disabled while the request is out; a failure message re-enables it.
        QVERIFY(!d->sendButton()->isEnabled()); // busy
        d->finishSend("发送验证码失败");
        QCOMPARE(d->error(), QStringLiteral("发送验证码失败"));
        QVERIFY(d->sendButton()->isEnabled());
        d->sendButton()->click();
        // An empty result starts a 60 s countdown driven by the manual clock. After 1000 ms the
        // button reads 59s; another 59000 ms makes 60 s in all, and the plain label returns with
        // the button enabled.
        d->finishSend(QString());
        QCOMPARE(d->sendButton()->text(), QStringLiteral("60s"));
        QVERIFY(!d->sendButton()->isEnabled());
        c.clock.advance(1000);
        QCOMPARE(d->sendButton()->text(), QStringLiteral("59s"));
        c.clock.advance(59'000);
        QCOMPARE(d->sendButton()->text(), QStringLiteral("获取验证码"));
        QVERIFY(d->sendButton()->isEnabled());

        QVERIFY(!d->confirmButton()->isEnabled());
        // A two-digit code is refused. Typing 34 after it makes 1234, which is accepted, and the
        // signal carries the middle digits, the new phone and the code.
        type(d->codeField(), "12");
        d->confirmButton()->click();
        QCOMPARE(d->error(), QStringLiteral("请输入新手机号验证码"));
        QCOMPARE(changes.count(), 0);
        type(d->codeField(), "34");
        d->confirmButton()->click();
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes.at(0), (QVariantList{"1234", "13912345678", "1234"}));
        // A failure keeps the dialog open with every field's content; an empty result closes it.
        d->finishChange("身份验证失败");
        QCOMPARE(d->error(), QStringLiteral("身份验证失败"));
        QCOMPARE(d->codeField()->text(), QStringLiteral("1234")); // fields keep their content
        QVERIFY(d->isVisible());
        d->confirmButton()->click();
        d->finishChange(QString());
        QVERIFY(!d->isVisible());
    }

    void backClearsTheErrorAndTheCountdown() {
        Centre c;
        c.app.setShowProfile(true);
        c.centre->openPhoneDialog();
        SmsPhoneDialog* d = c.dialog();
        d->middleField()->setText("0000");
        d->nextButton()->click();
        d->phoneField()->setText("13912345678");
        d->sendButton()->click();
        d->finishSend(QString());
        QCOMPARE(d->countdown(), 60);
        d->phoneField()->setText("12345678901");
        // While the countdown runs the send button ignores clicks, so the invalid number raises no
        // error.
        d->sendButton()->click(); // disabled while counting: nothing
        QVERIFY(d->error().isEmpty());
        // Back returns to step 1 and stops the countdown but keeps the middle digits; closing and
        // opening again clears every field.
        d->backButton()->click();
        QCOMPARE(d->step(), 1);
        QCOMPARE(d->countdown(), 0);
        QCOMPARE(d->middleField()->text(), QStringLiteral("0000"));
        // Opening again starts from nothing.
        d->closeButton()->click();
        QVERIFY(!d->isVisible());
        c.centre->openPhoneDialog();
        QVERIFY(d->middleField()->text().isEmpty());
        QVERIFY(d->phoneField()->text().isEmpty());
    }

    void weChatAccountBindsWithoutTheIdentityStep() {
        Centre c(wechatUser());
        c.app.setShowProfile(true);
        c.centre->openPhoneDialog();
        SmsPhoneDialog* d = c.dialog();
        QSignalSpy changes(d, &SmsPhoneDialog::changeRequested);
        // This account starts at step 2 with no back button. Return in the code field confirms,
        // and the middle digits go out empty.
        QCOMPARE(d->step(), 2);
        QVERIFY(!d->backButton()->isVisible());
        QCOMPARE(d->confirmButton()->text(), QStringLiteral("确认绑定"));
        QCOMPARE(d->phoneField()->placeholderText(), QStringLiteral("输入手机号"));
        d->phoneField()->setText("13912345678");
        d->codeField()->setText("654321");
        QTest::keyClick(d->codeField(), Qt::Key_Return);
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes.at(0), (QVariantList{"", "13912345678", "654321"}));
    }

    void everyControlHasAChineseName() {
        Centre c;
        c.app.setShowProfile(true);
        c.centre->openPhoneDialog();
        // Each tab is selected through the store, so the scan sees that tab's visible widgets with
        // the dialog open.
        for (const QString tab : {"home", "team"}) {
            c.app.setProfileTab(tab);
            for (QWidget* w : c.centre->findChildren<QWidget*>()) {
                // Only visible widgets that take Tab focus are checked. The name comes from the
                // accessible name, then the button text, then the placeholder.
                if (!w->isVisible() || !(w->focusPolicy() & Qt::TabFocus))
                    continue;
                QString name = w->accessibleName();
                if (name.isEmpty())
                    if (auto* b = qobject_cast<QAbstractButton*>(w))
                        name = b->text();
                if (name.isEmpty())
                    if (auto* f = qobject_cast<QLineEdit*>(w))
                        name = f->placeholderText();
                QVERIFY2(!name.trimmed().isEmpty(),
                         qPrintable(QString::fromLatin1(w->metaObject()->className()) + " " +
                                    w->objectName() + " in " + w->parentWidget()->metaObject()->className() +
                                    " has no name"));
                // At least one character must lie in the CJK Unified Ideographs block, U+4E00 to
                // U+9FFF.
                bool chinese = false;
                for (const QChar ch : name)
                    chinese = chinese || (ch.unicode() >= 0x4e00 && ch.unicode() <= 0x9fff);
                QVERIFY2(chinese, qPrintable(w->objectName() + ": " + name));
            }
        }
    }
};

QTEST_MAIN(TestProfileCentre)
#include "tst_profilecentre.moc"
