// The task detail panel on real stores and widgets: opening and closing, the text, the five
// sections and their checks. The SMS calls themselves run against the real service elsewhere.
#include "account/ServiceClient.h"
#include "account/TokenStore.h"
#include "core/AppStore.h"
#include "core/LocalStorage.h"
#include "core/SettingsStore.h"
#include "core/StoreKeys.h"
#include "fakes/FakeSession.h"
#include "fakes/ManualClock.h"
#include "tasks/SmsReminders.h"
#include "tasks/TaskDetailPanel.h"
#include "tasks/TaskTimerControl.h"
#include "tasks/TodoStore.h"
#include "ui/Appearance.h"
#include "ui/Theme.h"
#include "ui/ToggleSwitch.h"

#include <QAccessible>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <algorithm>

using namespace mireva;

namespace {
// Builds a stored task: id, the text "task <id>", not completed and a fixed creation time. Every
// entry of fields is then inserted on top, and QJsonObject::insert replaces a key already there,
// so task("a", {{"text", "x"}}) gives the text "x" and keeps the other defaults.
Todo task(const QString& id, const QJsonObject& fields = {}) {
    QJsonObject o{
        {"id", id}, {"text", "task " + id}, {"completed", false}, {"createdAt", qint64(1'767'225'600'000)}};
    for (auto it = fields.begin(); it != fields.end(); ++it)
        o.insert(it.key(), it.value());
    return Todo(o);
}

// The panel over a page-sized parent, on one window's stores.
struct Panel {
    explicit Panel(bool signedIn = true)
        : storage(LocalStorage::inMemory())
        , view(storage.get())
        , settings(&view)
        , app(&view)
        , todos(&view, &clock, &settings)
        , appearance(settings, [] { return false; })
        , client(&tokens, QStringLiteral("http://127.0.0.1:9/api"), &clock)
        , sms(todos, client, session) {
        // A signed-in profile with a phone of digits and a quota, which the SMS hint reads as 2
        // used of 10; tests that need another profile replace it after construction.
        if (signedIn) {
            session.signIn("mia");
            session.userProfile = UserProfile(
                QJsonObject{{"id", 1}, {"phone", "13800000001"}, {"sms_used", 2}, {"sms_quota", 10}});
        }
        todos.setSyncHook([] {});
        // 1100 is wide enough for the widest drawer: drawerWidth gives 460 from 1024 up, so the
        // open drawer sits at x = 1100 − 460 = 640.
        page.resize(1100, 700);
        // The panel is a child of page, so Qt deletes it with page; it stays hidden until a task
        // is selected.
        panel = new TaskDetailPanel(todos, sms, session, app, &clock, appearance, &page);
        page.show();
        // Task b carries an assigner_id of 9, which receivedTaskClearsTheSelection uses once a
        // user with another id is stored.
        todos.setTodos({task("a"), task("b", {{"assigner_id", 9}})});
    }
    // Selecting starts the slide-in; advancing the clock by SlideMs finishes it, so drawerRect and
    // the widgets are at rest when the test reads them.
    void select(const QString& id) {
        todos.selectTodo(id);
        clock.advance(TaskDetailPanel::SlideMs);
    }
    // Sets the text, then presses Return: the panel acts on the committed entry, which is why a
    // refused entry can still be seen left in the field.
    void enter(QLineEdit* field, const QString& text) {
        field->setText(text);
        QTest::keyClick(field, Qt::Key_Return);
    }
    Todo shown() { return *todos.todo(*panel->taskId()); }

    ManualClock clock; // 2026-01-01 08:00 in Asia/Shanghai
    std::unique_ptr<LocalStorage> storage;
    StorageView view;
    SettingsStore settings;
    AppStore app;
    TodoStore todos;
    Appearance appearance;
    FakeSession session;
    MemoryTokenStore tokens;
    ServiceClient client;
    SmsReminders sms;
    QWidget page;
    TaskDetailPanel* panel;
};
} // namespace

class TestTaskDetailPanel : public QObject {
    Q_OBJECT
private slots:
    // The panel is visible as soon as a task is selected, but the drawer starts just off the
    // page's right edge and reaches its place only after SlideMs. Closing, by button, backdrop or
    // deletion, is checked without advancing the clock, so it hides at once and clears the store's
    // selection.
    void opensBesideTheListAndCloses() {
        Panel p;
        QVERIFY(p.panel->isHidden());
        p.todos.selectTodo(QStringLiteral("a"));
        QVERIFY(p.panel->isVisible());
        QCOMPARE(p.panel->drawerRect().left(), p.page.width()); // starts outside, at the right edge
        p.clock.advance(TaskDetailPanel::SlideMs);
        QCOMPARE(p.panel->drawerRect(), QRect(1100 - 460, 0, 460, 700));
        QCOMPARE(p.panel->textField()->toPlainText(), QStringLiteral("task a"));
        p.panel->closeButton()->click();
        QVERIFY(!p.todos.selectedTodoId());
        QVERIFY(p.panel->isHidden());
        // A press on the backdrop closes it too.
        p.select("a");
        // In the panel's coordinates x = 20 is far left of the drawer, which starts at 640, so the
        // press lands on the backdrop around it.
        QTest::mouseClick(p.panel, Qt::LeftButton, {}, QPoint(20, 300));
        QVERIFY(!p.todos.selectedTodoId());
        // Deleting the selected task closes it.
        p.select("a");
        p.todos.deleteTodo("a");
        QVERIFY(p.panel->isHidden());
    }

    // Stores a signed-in user with id 1 straight into storage; task b's assigner_id is 9, another
    // user, so b counts as received and selecting it is undone at once, leaving the panel hidden.
    void receivedTaskClearsTheSelection() {
        Panel p;
        p.storage->setItem(keys::Auth, R"({"state":{"user":{"id":1},"isLoggedIn":true},"version":0})");
        p.todos.selectTodo(QStringLiteral("b"));
        QVERIFY(!p.todos.selectedTodoId());
        QVERIFY(p.panel->isHidden());
    }

    // Drawer width by window width, with the steps the row names mark: below 640 the drawer takes
    // the whole window, then 380, 420 from 768 and 460 from 1024.
    void drawerWidth_data() {
        QTest::addColumn<int>("window");
        QTest::addColumn<int>("width");
        QTest::newRow("narrow: all of it") << 600 << 600;
        QTest::newRow("from 640") << 640 << 380;
        QTest::newRow("from 768") << 800 << 420;
        QTest::newRow("from 1024") << 1280 << 460;
    }
    void drawerWidth() {
        QFETCH(int, window);
        QFETCH(int, width);
        QCOMPARE(TaskDetailPanel::drawerWidth(window, window), width);
    }

    // Every change goes through updateTodoText with the whole, untrimmed text.
    void textEditing() {
        Panel p;
        p.select("a");
        p.page.activateWindow();
        // setFocus does not give keyboard focus to a widget in an inactive window, so the test
        // waits for the page to be active before typing.
        QVERIFY(QTest::qWaitForWindowActive(&p.page));
        p.panel->textField()->setFocus();
        // The cursor starts at the beginning of the field, so the keys land before the existing
        // text and the store ends up with "  !task a", leading spaces kept.
        QTest::keyClicks(p.panel->textField(), "  !");
        QCOMPARE(p.todos.todo("a")->text(), QStringLiteral("  !task a"));
        // A store change of the text while typing leaves the field alone.
        p.todos.setTodos({task("a", {{"text", "from elsewhere"}})});
        QCOMPARE(p.panel->textField()->toPlainText(), QStringLiteral("  !task a"));
        // Selecting another task shows its text.
        p.todos.setTodos({task("a"), task("c")});
        p.select("c");
        QCOMPARE(p.panel->textField()->toPlainText(), QStringLiteral("task c"));
    }

    // Signed out, every edit is turned away: the typed key is undone in the field as well as in
    // the store and opens the sign-in dialog, while the minutes and tag fields keep their text
    // instead of being emptied as they are when signed in. Comparing the whole JSON at the end
    // shows the buttons added no field at all.
    void signedOutChangesNothing() {
        Panel p(false);
        p.select("a");
        QTest::keyClicks(p.panel->textField(), "x");
        QCOMPARE(p.todos.todo("a")->text(), QStringLiteral("task a"));
        QCOMPARE(p.panel->textField()->toPlainText(), QStringLiteral("task a"));
        QVERIFY(p.session.modalOpen);
        p.enter(p.panel->customMinutesField(), "12");
        QCOMPARE(p.panel->customMinutesField()->text(), QStringLiteral("12")); // kept
        p.enter(p.panel->tagField(), "work");
        QCOMPARE(p.panel->tagField()->text(), QStringLiteral("work"));
        p.panel->presetButton(300)->click();
        p.panel->priorityButton("high")->click();
        p.panel->todayButton()->click();
        QCOMPARE(p.todos.todo("a")->json(), task("a").json());
    }

    void presetsAndTheTimer_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("tip");
        QTest::newRow("5 分钟") << 300 << "快速任务";
        QTest::newRow("25 分钟") << 1500 << "番茄工作法";
        QTest::newRow("1 小时") << 3600 << "深度专注";
    }
    // A preset sets duration and remaining to the same seconds without starting the timer; the
    // timer control then takes the presets' place, and removing the timer brings them back.
    void presetsAndTheTimer() {
        QFETCH(int, seconds);
        Panel p;
        p.select("a");
        QPushButton* preset = p.panel->presetButton(seconds);
        QTEST(preset->toolTip(), "tip");
        QVERIFY(p.panel->timerControl()->isHidden());
        preset->click();
        QCOMPARE(p.todos.todo("a")->timerDuration(), seconds);
        QCOMPARE(p.todos.todo("a")->timerRemaining(), seconds);
        QVERIFY(!p.todos.todo("a")->timerIsRunning());
        QVERIFY(p.panel->timerControl()->isVisible());
        QVERIFY(!preset->isVisible());
        p.panel->timerControl()->removeButton()->click();
        QVERIFY(p.panel->timerControl()->isHidden());
        QVERIFY(preset->isVisible());
    }

    // Entered minutes become seconds: 12 gives 12 × 60 = 720 and 120 gives 7200; zero and text
    // that does not start with a digit set no duration. The field is emptied in every row.
    void customMinutes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<qint64>>("seconds");
        QTest::newRow("twelve") << "12" << std::optional<qint64>(720);
        QTest::newRow("two hours") << "120" << std::optional<qint64>(7200);
        QTest::newRow("zero") << "0" << std::optional<qint64>();
        QTest::newRow("no digit first") << "x5" << std::optional<qint64>();
    }
    void customMinutes() {
        QFETCH(QString, text);
        QFETCH(std::optional<qint64>, seconds);
        Panel p;
        p.select("a");
        p.enter(p.panel->customMinutesField(), text);
        QCOMPARE(p.todos.todo("a")->timerDuration(), seconds);
        QCOMPARE(p.panel->customMinutesField()->text(), QString());
    }

    // The day buttons' tooltips carry today and tomorrow from the manual clock, 2026-01-01 and
    // 2026-01-02. The button whose day matches the due date has the "active" property, the clear
    // button shows only while a date is set, and setting the field to its minimum date removes the
    // due date.
    void dayButtons() {
        Panel p;
        p.select("a");
        QCOMPARE(p.panel->todayButton()->toolTip(), QStringLiteral("设置日期为今天 (2026-01-01)"));
        QCOMPARE(p.panel->tomorrowButton()->toolTip(), QStringLiteral("设置日期为明天 (2026-01-02)"));
        QVERIFY(p.panel->clearDateButton()->isHidden());
        p.panel->tomorrowButton()->click();
        QCOMPARE(p.todos.todo("a")->dueDate(), QStringLiteral("2026-01-02"));
        QVERIFY(p.panel->tomorrowButton()->property("active").toBool());
        QVERIFY(!p.panel->todayButton()->property("active").toBool());
        QCOMPARE(p.panel->dateField()->date(), QDate(2026, 1, 2));
        QCOMPARE(p.panel->clearDateButton()->toolTip(), QStringLiteral("移除日期"));
        p.panel->dateField()->setDate(QDate(2026, 3, 9));
        QCOMPARE(p.todos.todo("a")->dueDate(), QStringLiteral("2026-03-09"));
        // Cleared field: no day.
        p.panel->dateField()->setDate(p.panel->dateField()->minimumDate());
        QVERIFY(!p.todos.todo("a")->dueDate());
        p.panel->todayButton()->click();
        QCOMPARE(p.todos.todo("a")->dueDate(), QStringLiteral("2026-01-01"));
        p.panel->clearDateButton()->click();
        QVERIFY(!p.todos.todo("a")->dueDate());
    }

    // A task without a priority shows the "none" button checked; the buttons act as one exclusive
    // group, so choosing medium unchecks none.
    void priorities() {
        Panel p;
        p.select("a");
        QVERIFY(p.panel->priorityButton("none")->isChecked());
        QCOMPARE(p.panel->priorityButton("high")->toolTip(), QStringLiteral("最高优先"));
        QCOMPARE(p.panel->priorityButton("none")->toolTip(), QStringLiteral("未设优先"));
        p.panel->priorityButton("medium")->click();
        QCOMPARE(p.todos.todo("a")->priority(), QStringLiteral("medium"));
        QVERIFY(p.panel->priorityButton("medium")->isChecked());
        QVERIFY(!p.panel->priorityButton("none")->isChecked());
    }

    // The chosen level's icon bounces while the panel shows, a pixel at a time.
    void chosenPriorityBounces() {
        Panel p;
        p.select("a");
        QVERIFY(p.panel->isBouncing());
        QList<int> lifts;
        // Samples the lift once per frame over one bounce period; the highest sample must reach
        // BounceLift and the lowest 0, so the icon goes all the way up and back down within
        // BounceMs. Closing then stops the bounce and drops the lift to 0 at once.
        for (int t = 0; t < TaskDetailPanel::BounceMs; t += TaskDetailPanel::BounceFrameMs) {
            p.clock.advance(TaskDetailPanel::BounceFrameMs);
            lifts << p.panel->priorityIconLift();
        }
        QCOMPARE(*std::max_element(lifts.begin(), lifts.end()), TaskDetailPanel::BounceLift);
        QCOMPARE(*std::min_element(lifts.begin(), lifts.end()), 0);
        p.panel->closeButton()->click();
        QVERIFY(!p.panel->isBouncing());
        QCOMPARE(p.panel->priorityIconLift(), 0);
    }

    // The SMS switch is a checkable control with a name: its checked state follows the task,
    // and Space on it presses it as a click does.
    void smsSwitchIsANamedCheckableControl() {
        Panel p;
        // A phone that is not a digit number, so pressing the switch below leads to phone binding
        // instead of turning the reminder on.
        p.session.userProfile = UserProfile(QJsonObject{{"id", 1}, {"phone", "wx_o6abc"}, {"sms_used", 0}});
        p.todos.setTodos({task("a", {{"sms_reminder", true}}), task("c")});
        p.select("a");
        // The interface is queried once and read again after selecting c, so the test expects the
        // panel to keep the same switch widget from task to task.
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(p.panel->smsSwitch());
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("短信提醒开关"));
        QVERIFY(iface->state().checkable);
        QVERIFY(iface->state().checked);
        p.select("c");
        QVERIFY(!iface->state().checked);
        QVERIFY(p.panel->smsSwitch()->focusPolicy() & Qt::TabFocus);
        p.page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&p.page));
        p.panel->smsSwitch()->setFocus();
        QVERIFY(p.panel->smsSwitch()->hasFocus());
        // Only when MIREVA_SCREENSHOT_DIR is set: saves a picture of the switch's parent with the
        // switch off and focused.
        if (const QByteArray dir = qgetenv("MIREVA_SCREENSHOT_DIR"); !dir.isEmpty())
            QVERIFY(p.panel->smsSwitch()->parentWidget()->grab().save(QString::fromLocal8Bit(dir) +
                                                                      "/sms-switch-off-focused.png"));
        QTest::keyClick(p.panel->smsSwitch(), Qt::Key_Space);
        QVERIFY(p.app.pendingBindPhone()); // pressed: a WeChat account is sent to bind a phone
        QVERIFY(!p.panel->smsSwitch()->isChecked());
    }

    // Entered tags are trimmed; a tag already present adds nothing but still empties the field, a
    // blank entry adds nothing, and each tag has its own remove button, which goes away with the
    // tag.
    void tags() {
        Panel p;
        p.select("a");
        p.enter(p.panel->tagField(), "  工作 ");
        p.enter(p.panel->tagField(), "家");
        QCOMPARE(p.todos.todo("a")->tags(), (QStringList{"工作", "家"}));
        p.enter(p.panel->tagField(), "工作"); // already there: only emptied
        QCOMPARE(p.todos.todo("a")->tags(), (QStringList{"工作", "家"}));
        QCOMPARE(p.panel->tagField()->text(), QString());
        p.enter(p.panel->tagField(), "   ");
        QCOMPARE(p.todos.todo("a")->tags().size(), 2);
        QCOMPARE(p.panel->tagRemoveButton("工作")->toolTip(), QStringLiteral("移除标签"));
        p.panel->tagRemoveButton("工作")->click();
        QCOMPARE(p.todos.todo("a")->tags(), QStringList{"家"});
        QVERIFY(!p.panel->tagRemoveButton("工作"));
    }

    // The hint reads used/quota from the profile: 2/10 at start, then 3/0 for a profile without
    // sms_quota, so a missing quota counts as 0. The new profile shows once the session emits
    // changed.
    void smsUsageHint() {
        Panel p;
        p.select("a");
        QCOMPARE(p.panel->smsHint()->text(), QStringLiteral("已用 2/10"));
        p.session.userProfile =
            UserProfile(QJsonObject{{"id", 1}, {"phone", "13800000001"}, {"sms_used", 3}});
        emit p.session.changed();
        QCOMPARE(p.panel->smsHint()->text(), QStringLiteral("已用 3/0"));
    }

    // Without a number for SMS (a WeChat placeholder, no SMS phone) the switch leads to the phone binding.
    void wechatAccountIsSentToBindAPhone() {
        // With the placeholder phone the click opens the profile on its home tab and flags a
        // pending phone binding; the task's reminder stays off, the switch stays unchecked and no
        // error notice is set.
        Panel p;
        p.session.userProfile = UserProfile(QJsonObject{{"id", 1}, {"phone", "wx_o6abc"}, {"sms_used", 0}});
        p.select("a");
        p.panel->smsSwitch()->click();
        QVERIFY(p.app.showProfile());
        QCOMPARE(p.app.profileTab(), QStringLiteral("home"));
        QVERIFY(p.app.pendingBindPhone());
        QVERIFY(!p.todos.todo("a")->smsReminder());
        QVERIFY(!p.panel->smsSwitch()->isChecked());
        QCOMPARE(p.panel->errorNotice(), QString());
    }

    // Turning the reminder on shows the time field at 09:00 of the current day with the plain
    // confirm label. A time stored in the task shows in local time as confirmed, and editing the
    // field drops the confirmed label without saving: the last check finds the stored 18:30
    // untouched, since neither the 19:00 edit nor the two refused times reached the store.
    void reminderTimeAndItsChecks() {
        Panel p;
        p.select("a");
        p.todos.setSmsReminder("a", true);
        QVERIFY(p.panel->smsTimeField()->isVisible());
        QCOMPARE(p.panel->reminderTime(), QStringLiteral("2026-01-01T09:00"));
        QCOMPARE(p.panel->smsConfirmButton()->text(), QStringLiteral("确定"));
        // A time set elsewhere: its own local time, confirmed.
        p.todos.setSmsReminderTime("a", QDateTime(QDate(2026, 1, 3), QTime(18, 30)).toMSecsSinceEpoch());
        QCOMPARE(p.panel->reminderTime(), QStringLiteral("2026-01-03T18:30"));
        QCOMPARE(p.panel->smsConfirmButton()->text(), QStringLiteral("已确认 ✔"));
        p.panel->smsTimeField()->setDateTime(QDateTime(QDate(2026, 1, 3), QTime(19, 0)));
        QCOMPARE(p.panel->smsConfirmButton()->text(), QStringLiteral("确定"));

        // An empty time and a time equal to now are refused with different notices; each notice
        // lasts exactly ErrorMs, still shown at ErrorMs − 1 and gone at ErrorMs.
        p.panel->setReminderTime(QString());
        p.panel->smsConfirmButton()->click();
        QCOMPARE(p.panel->errorNotice(), QStringLiteral("请先选择具体的时间点！"));
        p.clock.advance(TaskDetailPanel::ErrorMs);
        QCOMPARE(p.panel->errorNotice(), QString());
        p.panel->setReminderTime(QStringLiteral("2026-01-01T08:00")); // now
        p.panel->smsConfirmButton()->click();
        QCOMPARE(p.panel->errorNotice(), QStringLiteral("只能设置未来的时间！"));
        p.clock.advance(TaskDetailPanel::ErrorMs - 1);
        QVERIFY(!p.panel->errorNotice().isEmpty());
        p.clock.advance(1);
        QCOMPARE(p.panel->errorNotice(), QString());
        QCOMPARE(p.todos.todo("a")->reminderOffset(),
                 QDateTime(QDate(2026, 1, 3), QTime(18, 30)).toMSecsSinceEpoch());
    }

    // A reminder_offset too small to be a point in time is not shown as one: the field falls back
    // to 09:00 of the current day and the button keeps the plain confirm label.
    void offsetBelowAPointInTimeMeansNine() {
        Panel p;
        p.todos.setTodos({task("a", {{"sms_reminder", true}, {"reminder_offset", 3600000}})});
        p.select("a");
        QCOMPARE(p.panel->reminderTime(), QStringLiteral("2026-01-01T09:00"));
        QCOMPARE(p.panel->smsConfirmButton()->text(), QStringLiteral("确定"));
    }

    // The drawer takes the theme's card colour; MIREVA_SCREENSHOT_DIR keeps a picture of each.
    void followsTheTheme_data() {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }
    // The page takes the theme's stylesheet and the settings the theme name; after refresh,
    // Appearance must agree on dark or light. A task with every section filled is opened, and the
    // pixel four in from the drawer's bottom-right corner must be the palette's card colour.
    void followsTheTheme() {
        QFETCH(QString, theme);
        Panel p;
        p.page.setStyleSheet(theme::styleSheet(theme::palette(theme == "dark")));
        p.settings.setTheme(theme);
        p.appearance.refresh();
        QCOMPARE(p.appearance.isDark(), theme == "dark");
        p.todos.setTodos({task("a", {{"text", "整理第 3 周的项目周报并发给团队成员审阅"},
                                     {"priority", "high"},
                                     {"dueDate", "2026-01-02"},
                                     {"tags", QJsonArray{"工作", "周报"}},
                                     {"sms_reminder", true},
                                     {"timerDuration", 1500},
                                     {"timerRemaining", 754}})});
        p.select("a");
        const QImage shot = p.page.grab().toImage();
        const QRect drawer = p.panel->drawerRect();
        QCOMPARE(shot.pixelColor(drawer.right() - 4, drawer.bottom() - 4), p.appearance.palette().card);
        if (const QByteArray dir = qgetenv("MIREVA_SCREENSHOT_DIR"); !dir.isEmpty())
            QVERIFY(shot.save(QString::fromLocal8Bit(dir) + "/taskdetail-" + theme + ".png"));
    }

    // Goes over every child widget of the panel once a tag exists, so its remove button is
    // included. Widgets hidden within the panel, those that take no focus and the editors inside
    // spin boxes are skipped, and only buttons, line and text edits and date-time edits are
    // checked.
    void everyControlHasAChineseName() {
        Panel p;
        p.select("a");
        p.enter(p.panel->tagField(), "工作");
        const QList<QWidget*> controls = p.panel->findChildren<QWidget*>();
        for (QWidget* w : controls) {
            if (!w->isVisibleTo(p.panel) || w->focusPolicy() == Qt::NoFocus ||
                qobject_cast<QAbstractSpinBox*>(w->parentWidget()))
                continue;
            if (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<QLineEdit*>(w) &&
                !qobject_cast<QPlainTextEdit*>(w) && !qobject_cast<QDateTimeEdit*>(w))
                continue;
            // The accessible name counts first; a button without one is judged by its text, and
            // any other widget without one fails.
            const QString name = w->accessibleName().isEmpty()
                                     ? qobject_cast<QAbstractButton*>(w)
                                           ? qobject_cast<QAbstractButton*>(w)->text()
                                           : QString()
                                     : w->accessibleName();
            // Needs at least one character from the CJK Unified Ideographs block, U+4E00 to
            // U+9FFF.
            QVERIFY2(name.contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]"))),
                     qPrintable(w->objectName() + " has no Chinese name"));
        }
    }
};

// QTEST_MAIN makes a main that runs every private slot; the .moc include is needed because the
// Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TestTaskDetailPanel)
#include "tst_taskdetailpanel.moc"
