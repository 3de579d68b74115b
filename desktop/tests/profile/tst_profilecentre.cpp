// The profile centre and its SMS phone dialog, with a session the test sets.
#include "account/ServiceClient.h"
#include "account/TokenStore.h"
#include "core/AppStore.h"
#include "core/LocalStorage.h"
#include "core/SettingsStore.h"
#include "fakes/FakeSession.h"
#include "fakes/ManualClock.h"
#include "focus/FocusStore.h"
#include "profile/CompletionRingChart.h"
#include "profile/FocusBarsChart.h"
#include "profile/ProfileCentre.h"
#include "profile/ProfileHomeTab.h"
#include "profile/RoundedBarsItem.h"
#include "profile/SmsPhoneDialog.h"
#include "profile/TeamTab.h"
#include "tasks/TodoStore.h"
#include "team/TeamStore.h"
#include "ui/Appearance.h"

#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QLabel>
#include <QLineEdit>
#include <QPieSeries>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace mireva;

namespace {

QJsonObject phoneUser() {
    return {{"id", 7}, {"phone", "13812345678"}, {"nickname", "alice"}, {"sms_phone", QJsonValue::Null}};
}
QJsonObject wechatUser() {
    return {{"id", 8},
            {"phone", "wx_0123456789abcdef"},
            {"nickname", "微信用户"},
            {"sms_phone", QJsonValue::Null}};
}

// A profile centre as the main page holds it: shown while showProfile is true.
struct Centre {
    explicit Centre(const std::optional<QJsonObject>& user = phoneUser())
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
        if (user) {
            session.signedIn = true;
            session.user = user->value("nickname").toString();
            session.userProfile = UserProfile(*user);
        }
        page.resize(1000, 700);
        centre = new ProfileCentre(session, app, todos, focus, team, &clock, appearance, &page);
        centre->setGeometry(page.rect());
        QObject::connect(&app, &AppStore::changed, centre, [this] { centre->setVisible(app.showProfile()); });
        centre->setVisible(app.showProfile());
        page.show();
        page.activateWindow();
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
        c.centre->signInButton()->click();
        QVERIFY(!c.app.showProfile());
        QVERIFY(c.session.modalOpen);
    }

    void tabsFollowTheStoredTab() {
        Centre c;
        c.app.setShowProfile(true);
        QVERIFY(c.centre->homeTab()->isVisible());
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
        c.home()->nicknameField()->setText("   ");
        QTest::keyClick(c.home()->nicknameField(), Qt::Key_Return);
        QCOMPARE(c.home()->nicknameError(), QStringLiteral("昵称不能为空"));
        QVERIFY(c.home()->isEditingNickname());
        QCOMPARE(requests.count(), 0);

        c.home()->nicknameField()->setText("  小明 ");
        c.home()->nicknameConfirm()->click();
        QCOMPARE(requests.count(), 1);
        QCOMPARE(requests.at(0).at(0).toString(), QStringLiteral("小明"));
        QVERIFY(c.home()->isNicknameBusy());
        QVERIFY(c.home()->nicknameError().isEmpty());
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
        c.home()->nicknameField()->clear();
        c.home()->nicknameConfirm()->click();
        c.home()->nicknameCancel()->click();
        QVERIFY(!c.home()->isEditingNickname());
        QVERIFY(c.home()->nicknameError().isEmpty());
    }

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

    void figuresFollowTheRangeAndChartsRedrawOnlyOnChange() {
        Centre c;
        const qint64 now = c.clock.nowMs();
        const qint64 lastMonth = now - 40LL * 24 * 3600 * 1000;
        c.todos.setTodos({Todo(QJsonObject{{"id", "a"},
                                           {"text", "a"},
                                           {"createdAt", lastMonth},
                                           {"completed", true},
                                           {"completedAt", now}}),
                          Todo(QJsonObject{{"id", "b"}, {"text", "b"}, {"createdAt", lastMonth}}),
                          Todo(QJsonObject{{"id", "c"}, {"text", "c"}, {"createdAt", now}})});
        c.app.setShowProfile(true);
        CompletionRingChart* ring = c.home()->completionChart();
        QCOMPARE(c.home()->totalFigure()->text(), QStringLiteral("3"));
        QCOMPARE(c.home()->completedFigure()->text(), QStringLiteral("1"));
        QCOMPARE(ring->rateLabel()->text(), QStringLiteral("33%"));
        const int redraws = ring->redrawCount();
        c.home()->rangeButton(StatsRange::Today)->click();
        QCOMPARE(c.home()->totalFigure()->text(), QStringLiteral("2"));
        QCOMPARE(ring->rateLabel()->text(), QStringLiteral("50%"));
        QCOMPARE(ring->redrawCount(), redraws + 1);
        QCOMPARE(ring->series()->slices().at(0)->value(), 1.0); // 已完成
        QCOMPARE(ring->series()->slices().at(2)->value(), 1.0); // 未完成
        // A change that leaves the figures as they are does not redraw.
        c.todos.selectTodo(QStringLiteral("b"));
        c.todos.updateTodoText(QStringLiteral("b"), QStringLiteral("renamed"));
        QCOMPARE(ring->redrawCount(), redraws + 1);
        // No tasks: rate 0 and no gap between the slices.
        c.todos.setTodos({});
        QCOMPARE(ring->rateLabel()->text(), QStringLiteral("0%"));
        QCOMPARE(ring->series()->slices().at(1)->value(), 0.0);
        QCOMPARE(ring->series()->slices().at(3)->value(), 0.0);

        FocusBarsChart* bars = c.home()->focusChart();
        const int barRedraws = bars->redrawCount();
        c.focus.toggleTimer(); // a running timer changes no bar
        QCOMPARE(bars->redrawCount(), barRedraws);
        c.focus.addCompletedFocus(25);
        QCOMPARE(bars->redrawCount(), barRedraws + 1);
        QCOMPARE(bars->bars().last().minutes, 25);
        QCOMPARE(c.home()->focusFigure()->accessibleName(), QStringLiteral("累计专注 25 分钟"));

        // Today's bar, grown to its value, is drawn with round top corners and a square base.
        RoundedBarsItem* painted = bars->barsItem();
        QChart* chart = bars->chartView()->chart();
        const QPointF top = chart->mapToPosition(QPointF(6, 25), chart->series().constFirst());
        QTRY_COMPARE(qRound(painted->mapRectToScene(painted->barRect(6)).top()), qRound(top.y()));
        const QRect bar =
            bars->chartView()->mapFromScene(painted->mapRectToScene(painted->barRect(6))).boundingRect();
        QCOMPARE(bar.width(), FocusBarsChart::BarWidth + 1);
        const QImage shot = bars->chartView()->viewport()->grab().toImage();
        const qreal dpr = shot.devicePixelRatio();
        const auto at = [&](int x, int y) {
            return shot.pixelColor(qRound(x * dpr), qRound(y * dpr));
        };
        const QColor barColour = bars->barSet()->color();
        QCOMPARE(at(bar.center().x(), bar.top() + 1), barColour);
        const QRectF shape = painted->barRect(6);
        const QPainterPath outline = painted->barPath(6);
        const qreal in = 0.4; // inside the square corner, outside a 3 px rounding
        QVERIFY(!outline.contains(shape.topLeft() + QPointF(in, in)));
        QVERIFY(!outline.contains(shape.topRight() + QPointF(-in, in)));
        QVERIFY(outline.contains(shape.bottomLeft() + QPointF(in, -in)));
        QVERIFY(outline.contains(QPointF(shape.center().x(), shape.top() + in)));
        if (const QByteArray dir = qgetenv("MIREVA_E2E_SHOTS_DIR"); !dir.isEmpty())
            c.centre->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/profile-home-bars.png"));
    }

    void pendingPhoneRequestOpensTheDialogOnceSignedIn() {
        Centre c(std::nullopt);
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
        QVERIFY(!d->sendButton()->isEnabled()); // busy
        d->finishSend("发送验证码失败");
        QCOMPARE(d->error(), QStringLiteral("发送验证码失败"));
        QVERIFY(d->sendButton()->isEnabled());
        d->sendButton()->click();
        d->finishSend(QString());
        QCOMPARE(d->sendButton()->text(), QStringLiteral("60s"));
        QVERIFY(!d->sendButton()->isEnabled());
        c.clock.advance(1000);
        QCOMPARE(d->sendButton()->text(), QStringLiteral("59s"));
        c.clock.advance(59'000);
        QCOMPARE(d->sendButton()->text(), QStringLiteral("获取验证码"));
        QVERIFY(d->sendButton()->isEnabled());

        QVERIFY(!d->confirmButton()->isEnabled());
        type(d->codeField(), "12");
        d->confirmButton()->click();
        QCOMPARE(d->error(), QStringLiteral("请输入新手机号验证码"));
        QCOMPARE(changes.count(), 0);
        type(d->codeField(), "34");
        d->confirmButton()->click();
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes.at(0), (QVariantList{"1234", "13912345678", "1234"}));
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
        d->sendButton()->click(); // disabled while counting: nothing
        QVERIFY(d->error().isEmpty());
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
        for (const QString tab : {"home", "team"}) {
            c.app.setProfileTab(tab);
            for (QWidget* w : c.centre->findChildren<QWidget*>()) {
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
