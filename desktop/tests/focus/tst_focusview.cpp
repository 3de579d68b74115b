/*
 * Tests the focus timer view against its store, in two layers. Data-driven slots check the
 * focusdisplay helpers on their own: the time text, the rounded percentage and the parsing of a
 * custom length. The other slots build the View fixture, which wires a FocusTicker and a FocusView
 * to the main window's FocusStore and shows the view. Tests that set timer states directly drop
 * the ticker first, so the numbers stay where they were put. The rest move time with runSeconds or
 * by advancing the manual clock, and read the results through the view's labels, buttons and
 * accessibility names.
 */
#include "FocusWindows.h"
#include "core/SettingsStore.h"
#include "fakes/FakeSession.h"
#include "focus/FocusDisplay.h"
#include "focus/FocusTicker.h"
#include "focus/FocusView.h"
#include "focus/ProgressRing.h"
#include "ui/Appearance.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

using namespace mireva;

namespace {

// Expected status colours, as the derivedTexts rows use them: grey when ready, blue while running,
// orange when paused or finished.
const QColor Blue("#3b82f6");
const QColor Orange("#f97316");
const QColor Grey("#94a3b8");

// The focus mode of the main window over the two windows' stores, with the main page's ticker.
struct View {
    // Signing in happens before the view is built, so the view starts out in the chosen session
    // state. The Appearance gets a callback that always returns false. If the exposure wait fails,
    // QVERIFY records the failure and returns early from the constructor.
    explicit View(bool signedIn = true, int width = 1000)
        : appearance(settings, [] { return false; }) {
        if (signedIn)
            session.signIn(QStringLiteral("mia"));
        // The ticker counts the main store down on the windows' manual clock. Tests that set
        // states by hand reset it so that nothing ticks.
        ticker = std::make_unique<FocusTicker>(*w.main, w.clock, nullptr);
        view = std::make_unique<FocusView>(*w.main, session, &w.clock, appearance);
        // The default width of 1000 gives the wide layout. layoutFollowsTheWidth passes 560 to get
        // the narrow one.
        view->resize(width, 700);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }
    FocusStore& store() { return *w.main; }
    QString time() const { return view->timeLabel()->text(); }
    QString progress() const { return view->progressLabel()->text(); }
    QString status() const { return view->statusLabel()->text(); }
    // Preset minutes drawn as filled, in the order of focusdisplay::Presets. The list is empty
    // when a custom length is set or the custom field is open.
    QList<int> filledPresets() const {
        QList<int> out;
        for (int m : focusdisplay::Presets)
            if (view->isPresetFilled(m))
                out << m;
        return out;
    }
    // The presets a screen reader hears as checked.
    QList<int> checkedPresets() const {
        QList<int> out;
        for (int m : focusdisplay::Presets)
            if (view->presetButton(m)->isChecked())
                out << m;
        return out;
    }
    // Clicks open the field and selects its text so that typing replaces it, then types and
    // presses Return. keyClicks with an empty string types nothing and would leave the old text
    // selected, so the field is cleared by hand to commit an empty entry.
    void commitCustom(const QString& text) {
        QTest::mouseClick(view->customButton(), Qt::LeftButton);
        QLineEdit* field = view->customField();
        field->selectAll();
        QTest::keyClicks(field, text);
        if (text.isEmpty())
            field->clear();
        QTest::keyClick(field, Qt::Key_Return);
    }

    // Declaration order is initialisation order. w must exist before settings takes &w.mainView,
    // and settings before appearance is constructed from it. In reverse, view and ticker are
    // destroyed before w.
    FocusWindows w;
    FakeSession session;
    SettingsStore settings{&w.mainView};
    Appearance appearance;
    std::unique_ptr<FocusTicker> ticker;
    std::unique_ptr<FocusView> view;
};

} // namespace

class TestFocusView : public QObject {
    Q_OBJECT
private slots:
    void timeText_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        // 1500 s gives 25:00. The minutes are not capped at two digits, so 999 * 60 gives
        // "999:00".
        QTest::newRow("full") << 1500 << "25:00";
        QTest::newRow("one tick") << 1499 << "24:59";
        QTest::newRow("five seconds") << 5 << "00:05";
        QTest::newRow("zero") << 0 << "00:00";
        QTest::newRow("999 minutes") << 999 * 60 << "999:00";
    }
    void timeText() {
        QFETCH(int, seconds);
        QFETCH(QString, text);
        QCOMPARE(focusdisplay::timeText(seconds), text);
    }

    void progressLabel_data() {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<int>("left");
        QTest::addColumn<QString>("label");
        // Percent elapsed, rounded half up. For 25 minutes, one second gone is 1/1500 ≈ 0.07% and
        // shows as 0%. For 200 minutes (12000 s), 60 s gone is exactly 0.5% and shows as 1%, while
        // 59 s gone is 0.4917% and shows as 0%.
        QTest::newRow("fresh") << 25 << 1500 << "0%";
        QTest::newRow("one second of 25 minutes") << 25 << 1499 << "0%";
        QTest::newRow("half") << 25 << 750 << "50%";
        QTest::newRow("half a percent rounds up") << 1 << 57 << "5%"; // 3 of 60 s: 5.0
        QTest::newRow("0.5 upwards") << 200 << 11940 << "1%";         // 60 of 12000 s: 0.5
        QTest::newRow("just under a half") << 200 << 11941 << "0%";   // 0.4917
        QTest::newRow("finished") << 25 << 0 << "100%";
    }
    void progressLabel() {
        QFETCH(int, minutes);
        QFETCH(int, left);
        QFETCH(QString, label);
        QCOMPARE(focusdisplay::progressLabel(focusdisplay::progress(minutes, left)), label);
    }

    void customLength_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("minutes"); // 0: refused
        // Lengths from 1 to 999 are accepted, taken from the leading integer, so "12.5" gives 12
        // and "30min" gives 30. Zero, values above 999, negatives, empty text, letters and
        // overflowing digits are refused. value_or(0) turns a refusal into 0.
        QTest::newRow("plain") << "90" << 90;
        QTest::newRow("lowest") << "1" << 1;
        QTest::newRow("highest") << "999" << 999;
        QTest::newRow("decimal cut") << "12.5" << 12;
        QTest::newRow("trailing letters") << "30min" << 30;
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("above") << "1000" << 0;
        QTest::newRow("negative") << "-5" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("letters") << "abc" << 0;
        QTest::newRow("huge") << "99999999999999999999999" << 0;
    }
    void customLength() {
        QFETCH(QString, text);
        QFETCH(int, minutes);
        QCOMPARE(focusdisplay::customMinutes(text).value_or(0), minutes);
    }

    // What the view shows in each state of the timer.
    void derivedTexts_data() {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<int>("left");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("progress");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QList<int>>("filled");
        // A custom length such as 999 or 90 fills no preset. A finished 45-minute timer still
        // fills 45 and shows the paused status in orange at 100%.
        QTest::newRow("fresh") << 25 << 1500 << false << false << "25:00"
                               << "0%"
                               << "准备就绪" << Grey << QList<int>{25};
        QTest::newRow("running") << 25 << 1499 << true << false << "24:59"
                                 << "0%"
                                 << "专注中..." << Blue << QList<int>{25};
        QTest::newRow("paused halfway") << 25 << 750 << false << false << "12:30"
                                        << "50%"
                                        << "已暂停" << Orange << QList<int>{25};
        QTest::newRow("custom 999") << 999 << 999 * 60 << false << false << "999:00"
                                    << "0%"
                                    << "准备就绪" << Grey << QList<int>{};
        QTest::newRow("custom 90") << 90 << 5400 << false << false << "90:00"
                                   << "0%"
                                   << "准备就绪" << Grey << QList<int>{};
        QTest::newRow("finished") << 45 << 0 << false << true << "00:00"
                                  << "100%"
                                  << "已暂停" << Orange << QList<int>{45};
    }
    void derivedTexts() {
        QFETCH(int, minutes);
        QFETCH(int, left);
        QFETCH(bool, running);
        QFETCH(bool, complete);
        View v;
        v.ticker.reset(); // the states are set here, not counted
        // State is written straight into the store, and the view is expected to follow each setter
        // on its own, with no ticking in between.
        v.store().setTotalMinutes(minutes);
        v.store().setTimeLeft(left);
        v.store().setIsActive(running);
        v.store().setTimerComplete(complete);
        QTEST(v.time(), "time");
        QTEST(v.progress(), "progress");
        QTEST(v.status(), "status");
        QTEST(v.view->statusColor(), "colour");
        QTEST(v.filledPresets(), "filled");
        // The checked state must match the filled look, so a screen reader hears the same
        // selection the eye sees.
        QTEST(v.checkedPresets(), "filled");
        QCOMPARE(v.view->statusDot()->isVisible(), running);
        QCOMPARE(v.view->ring()->isRunning(), running);
        // The ring holds the progress scaled by ProgressRing::Resolution and rounded to an
        // integer.
        QCOMPARE(v.view->ring()->value(),
                 qRound(focusdisplay::progress(minutes, left) * ProgressRing::Resolution));
        // The ring's text joins time left, percent and status. A running timer one second in reads
        // "剩余 24:59，0%，专注中...".
        QCOMPARE(v.view->ring()->format(),
                 QStringLiteral("剩余 %1，%2，%3").arg(v.time(), v.progress(), v.status()));
    }

    void oneSecondAfterStarting() {
        View v;
        QTest::mouseClick(v.view->startButton(), Qt::LeftButton);
        // One tick through the ticker takes 1500 s down to 1499, which reads 24:59.
        v.w.runSeconds(1);
        QCOMPARE(v.time(), QStringLiteral("24:59"));
        QCOMPARE(v.progress(), QStringLiteral("0%"));
        QCOMPARE(v.status(), QStringLiteral("专注中..."));
        QVERIFY(v.view->statusDot()->isVisible());
        QCOMPARE(v.filledPresets(), QList<int>{25});
        for (int m : focusdisplay::Presets)
            QVERIFY(!v.view->presetButton(m)->isEnabled());
        QVERIFY(!v.view->customButton()->isVisible());
        // While running, presets are disabled, the custom button is hidden and the start button
        // turns into pause.
        QCOMPARE(v.view->startButton()->text(), QStringLiteral("暂停"));
        // A preset press while running changes nothing (disabled, and ignored besides).
        v.view->presetButton(45)->click();
        QCOMPARE(v.store().totalMinutes(), 25);
        QTest::mouseClick(v.view->startButton(), Qt::LeftButton);
        QCOMPARE(v.status(), QStringLiteral("已暂停"));
        QCOMPARE(v.view->startButton()->text(), QStringLiteral("开始专注"));
        QVERIFY(v.view->customButton()->isVisible());
    }

    // The arc glides linearly over a second to each new progress.
    void arcMovesOverOneSecond() {
        View v;
        v.ticker.reset();
        // This leaves the default 25 minutes paused at half, so the arc heads from 0 towards 50.
        v.store().setTimeLeft(750);
        QVERIFY(v.view->ring()->isAnimating());
        QCOMPARE(v.view->ring()->shownProgress(), 0.0);
        // The motion is linear over 1000 ms of the manual clock: at 250 ms it is a quarter of the
        // way (12.5), at 500 ms it is 25, and after a full second it is 50 and stops.
        v.w.clock.advance(250);
        QCOMPARE(v.view->ring()->shownProgress(), 12.5);
        v.w.clock.advance(250);
        QCOMPARE(v.view->ring()->shownProgress(), 25.0);
        v.w.clock.advance(500);
        QCOMPARE(v.view->ring()->shownProgress(), 50.0);
        QVERIFY(!v.view->ring()->isAnimating());
    }

    void choosingAPreset_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("signed in") << true;
        QTest::newRow("signed out") << false;
    }
    // Choosing 45 while paused at 10:00 of 25 replaces the rest; signed out only asks to sign in.
    void choosingAPreset() {
        QFETCH(bool, signedIn);
        View v(signedIn);
        v.ticker.reset();
        // 600 s left of 25 minutes, not running, so the view shows paused at 10:00.
        v.store().setTimeLeft(600);
        QTest::mouseClick(v.view->presetButton(45), Qt::LeftButton);
        // Signed out, the press only opens the sign-in modal: time, status, filled preset and
        // field text all keep their old values.
        QCOMPARE(v.session.modalOpen, !signedIn);
        QCOMPARE(v.time(), signedIn ? QStringLiteral("45:00") : QStringLiteral("10:00"));
        QCOMPARE(v.status(), signedIn ? QStringLiteral("准备就绪") : QStringLiteral("已暂停"));
        QCOMPARE(v.filledPresets(), signedIn ? QList<int>{45} : QList<int>{25});
        QCOMPARE(v.checkedPresets(), v.filledPresets());
        // The custom field's text follows the chosen length even while the field is closed.
        QCOMPARE(v.view->customField()->text(), signedIn ? QStringLiteral("45") : QStringLiteral("25"));
    }

    void committingTheCustomField_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<bool>("open");
        QTest::newRow("90") << "90" << true << 90 << false;
        QTest::newRow("999") << "999" << true << 999 << false;
        QTest::newRow("12.5") << "12.5" << true << 12 << false;
        // A refused length keeps the 25 minutes and closes the field with its text set back to
        // "25". Signed out, a valid length asks for a sign-in and keeps the field open, while a
        // refused one closes it without asking.
        QTest::newRow("0") << "0" << true << 25 << false;
        QTest::newRow("1000") << "1000" << true << 25 << false;
        QTest::newRow("-5") << "-5" << true << 25 << false;
        QTest::newRow("empty") << "" << true << 25 << false;
        QTest::newRow("90 signed out") << "90" << false << 25 << true;
        QTest::newRow("0 signed out") << "0" << false << 25 << false;
    }
    void committingTheCustomField() {
        QFETCH(QString, text);
        QFETCH(bool, signedIn);
        QFETCH(int, minutes);
        QFETCH(bool, open);
        View v(signedIn);
        v.commitCustom(text);
        QCOMPARE(v.store().totalMinutes(), minutes);
        // Every commit leaves the timer stopped and full: time left equals minutes * 60.
        QCOMPARE(v.store().timeLeft(), minutes * 60);
        QVERIFY(!v.store().isActive());
        QCOMPARE(v.view->isCustomOpen(), open);
        QCOMPARE(v.view->customField()->isVisible(), open);
        QCOMPARE(v.view->customButton()->isVisible(), !open);
        if (!open)
            QCOMPARE(v.view->customField()->text(), QString::number(minutes));
        QCOMPARE(v.session.modalOpen, !signedIn && open);
    }

    void openingTheFieldUnfillsThePresets() {
        View v;
        QTest::mouseClick(v.view->customButton(), Qt::LeftButton);
        // Opening the field focuses it, fills it with the current length and unfills every preset.
        QVERIFY(v.view->customField()->hasFocus());
        QCOMPARE(v.view->customField()->text(), QStringLiteral("25"));
        QCOMPARE(v.filledPresets(), QList<int>{});
        QCOMPARE(v.checkedPresets(), QList<int>{});
        // Leaving the field commits it like Enter.
        v.view->customField()->setText(QStringLiteral("50"));
        // Moving focus away commits the field, so 50 becomes the length and the field closes.
        v.view->startButton()->setFocus();
        QCOMPARE(v.store().totalMinutes(), 50);
        QVERIFY(!v.view->isCustomOpen());
    }

    void resetWorksInEveryStateSignedOut() {
        View v(false);
        // The timer is switched on directly, bypassing the start button's sign-in check, and the
        // ticker counts 3 s down to 24:57.
        v.store().setIsActive(true);
        v.w.runSeconds(3);
        QCOMPARE(v.time(), QStringLiteral("24:57"));
        QTest::mouseClick(v.view->resetButton(), Qt::LeftButton);
        QCOMPARE(v.time(), QStringLiteral("25:00"));
        QCOMPARE(v.status(), QStringLiteral("准备就绪"));
        QVERIFY(!v.store().isActive());
        QVERIFY(!v.session.modalOpen);
        // After a reset the timer is inactive, so two more seconds leave 25:00.
        v.w.runSeconds(2);
        QCOMPARE(v.time(), QStringLiteral("25:00"));
        // Start asks for a sign-in and does nothing else.
        QTest::mouseClick(v.view->startButton(), Qt::LeftButton);
        QVERIFY(v.session.modalOpen);
        QVERIFY(!v.store().isActive());
    }

    void layoutFollowsTheWidth_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("narrow");
        QTest::newRow("wide") << 1000 << false;
        QTest::newRow("narrow") << 560 << true;
    }
    void layoutFollowsTheWidth() {
        QFETCH(int, width);
        QFETCH(bool, narrow);
        View v(true, width);
        QCOMPARE(v.view->isNarrow(), narrow);
        // The ring's rectangle is shifted by its parent's position so that both rectangles are
        // compared in one coordinate system.
        const QRect ring = v.view->ring()->geometry().translated(v.view->ring()->parentWidget()->pos());
        QWidget* controls = v.view->findChild<QWidget*>(QStringLiteral("focusControls"));
        if (narrow)
            QVERIFY(controls->geometry().top() >= ring.bottom()); // stacked, ring first
        else
            QVERIFY(controls->geometry().left() >= ring.right()); // side by side
    }

    // Every control is reached by Tab in reading order and has a Chinese name.
    void keyboardReachesEveryControl() {
        View v;
        // Focus starts at the 15 preset. The loop records seven accessible names, pressing Tab
        // after each one: four presets, custom, start and reset.
        v.view->presetButton(15)->setFocus(Qt::TabFocusReason);
        QStringList names;
        for (int i = 0; i < 7; ++i) {
            names << QApplication::focusWidget()->accessibleName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(names, (QStringList{"15 分钟", "25 分钟", "45 分钟", "60 分钟", "自定义其他时长", "开始专注",
                                     "重置计时"}));
        // Enter on the focused start button starts.
        v.view->startButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(v.view->startButton(), Qt::Key_Return);
        QVERIFY(v.store().isActive());
        // The ring is exposed to assistive tools as a progress bar named 专注进度.
        QAccessibleInterface* ring = QAccessible::queryAccessibleInterface(v.view->ring());
        QCOMPARE(ring->role(), QAccessible::ProgressBar);
        QCOMPARE(ring->text(QAccessible::Name), QStringLiteral("专注进度"));
    }

    // Coming back to the view (another mode was shown meanwhile) closes an open custom field and
    // drops its text.
    void showingAgainResetsTheField() {
        View v;
        QStackedWidget modes;
        // Ownership of the view moves to the stacked widget, which deletes it. Leaving it in the
        // unique_ptr as well would delete it twice.
        FocusView* view = v.view.release();
        modes.addWidget(view);
        auto* other = new QLineEdit(&modes);
        modes.addWidget(other);
        modes.resize(1000, 700);
        modes.show();
        QVERIFY(QTest::qWaitForWindowActive(&modes));
        QTest::mouseClick(view->customButton(), Qt::LeftButton);
        QVERIFY(view->customField()->hasFocus());
        view->customField()->setText(QStringLiteral("77"));
        // Switching to the other page and back closes the open field. "77" is dropped rather than
        // committed, and the text returns to the current length.
        modes.setCurrentWidget(other);
        modes.setCurrentWidget(view);
        QVERIFY(!view->isCustomOpen());
        QCOMPARE(view->customField()->text(), QStringLiteral("25"));
        QCOMPARE(v.store().totalMinutes(), 25);
    }
};

// QTEST_MAIN creates a QApplication, which the widgets need.
QTEST_MAIN(TestFocusView)
#include "tst_focusview.moc"
