/*
 * These tests check the update flow. UpdateController asks a FakeHost to check, download and
 * install, and writes the outcome into an UpdateStore. UpdateDialog only follows that store. The
 * data-driven slots set fields on the host first: the update offered, errors, failing calls and
 * download steps. They then make one controller call and read the store, the controller's signals
 * and the host's call counts. Window builds the whole stack over in-memory storage on an active
 * page, so visibility and keyboard focus can be checked. Each expected warning is declared with
 * ignoreMessage before the call that logs it, and a warning that never comes fails the test.
 */
#include "core/LocalStorage.h"
#include "core/SettingsStore.h"
#include "fakes/FakeHost.h"
#include "ui/Appearance.h"
#include "update/UpdateController.h"
#include "update/UpdateDialog.h"
#include "update/UpdateStore.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace mireva;

// This declaration is what lets std::optional<UpdateInfo> serve as a QTest column type and be
// fetched with QFETCH.
Q_DECLARE_METATYPE(std::optional<mireva::UpdateInfo>)

namespace {

// Only the version and the notes vary between offers. The first and third fields are fixed.
UpdateInfo offer(const QString& version, const QString& notes) {
    return UpdateInfo{QStringLiteral("0.1.28"), version, QStringLiteral("2026-12-01T00:00:00Z"), notes};
}

struct Window {
    // Member order matters: host and store are built before the controller that takes them. The
    // dialog is a child of page and is deleted with it.
    Window()
        : storage(LocalStorage::inMemory())
        , view(storage.get())
        , settings(&view)
        , appearance(settings, [] { return false; })
        , controller(&host, store)
        , dialog(new UpdateDialog(store, controller, appearance, &page)) {
        page.resize(900, 640);
        auto* field = new QLineEdit(&page); // something behind the dialog that takes the keyboard
        field->setObjectName(QStringLiteral("behind"));
        page.show();
        // The keyboard tests need real focus, so the constructor waits until the page is the
        // active window.
        page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page));
    }

    FakeHost host;
    UpdateStore store;
    std::unique_ptr<LocalStorage> storage;
    StorageView view;
    SettingsStore settings;
    Appearance appearance;
    UpdateController controller;
    QWidget page;
    UpdateDialog* dialog;
};

} // namespace

class TestUpdate : public QObject {
    Q_OBJECT
private slots:
    void automaticCheck_data();
    void automaticCheck();
    void manualCheck_data();
    void manualCheck();
    void percent_data();
    void percent();
    void updateNow_data();
    void updateNow();
    void progressOnlyGrowsAndWaitsForALength();
    void answerAfterTheWindowIsGone();
    void dialogFollowsTheStore();
    void dialogKeepsTheKeyboard();
};

void TestUpdate::automaticCheck_data() {
    QTest::addColumn<std::optional<UpdateInfo>>("offered");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("hasUpdate");
    QTest::addColumn<QString>("body");

    QTest::newRow("newer with notes")
        << std::optional(offer("0.2.0", "修复同步")) << QString() << true << QStringLiteral("修复同步");
    QTest::newRow("newer without notes") << std::optional(offer("0.2.0", QString())) << QString() << true
                                         << QStringLiteral("修复已知问题，优化用户体验。");
    QTest::newRow("blank notes") << std::optional(offer("0.2.0", "  \n")) << QString() << true
                                 << QStringLiteral("修复已知问题，优化用户体验。");
    QTest::newRow("nothing newer") << std::optional<UpdateInfo>() << QString() << false << QString();
    QTest::newRow("check failed") << std::optional<UpdateInfo>() << QStringLiteral("connection refused")
                                  << false << QString();
}

void TestUpdate::automaticCheck() {
    QFETCH(std::optional<UpdateInfo>, offered);
    QFETCH(QString, error);
    QFETCH(bool, hasUpdate);
    QFETCH(QString, body);
    FakeHost host;
    host.offeredUpdate = offered;
    host.updateError = error;
    UpdateStore store;
    UpdateController controller(&host, store);
    // The spy counts manualCheckFinished, which the automatic check must not emit.
    QSignalSpy manual(&controller, &UpdateController::manualCheckFinished);

    if (!error.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("检查更新失败: ") + error));
    controller.checkAutomatically();

    // FakeHost answers during the call, so the results are read right after it without waiting.
    QCOMPARE(store.hasUpdate(), hasUpdate);
    QCOMPARE(store.updateBody().value_or(QString()), body);
    QCOMPARE(store.updateVersion().value_or(QString()), hasUpdate ? QStringLiteral("0.2.0") : QString());
    QCOMPARE(manual.count(), 0); // the automatic check never shows a message
    QCOMPARE(store.isChecking(), false);
}

void TestUpdate::manualCheck_data() {
    QTest::addColumn<std::optional<UpdateInfo>>("offered");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("hasUpdate");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("message"); // empty: none
    QTest::addColumn<bool>("success");

    QTest::newRow("newer with notes") << std::optional(offer("0.2.0", "新功能")) << QString() << true
                                      << QStringLiteral("新功能") << QString() << false;
    // A manual check falls back to a different default body than the automatic check for the same
    // empty notes.
    QTest::newRow("newer without notes")
        << std::optional(offer("0.2.0", QString())) << QString() << true
        << QStringLiteral("发现新版本，请更新以体验最新功能。") << QString() << false;
    // Nothing newer is reported as a successful check, with its own message.
    QTest::newRow("same version") << std::optional<UpdateInfo>() << QString() << false << QString()
                                  << QStringLiteral("当前已是最新版本 🎉") << true;
    QTest::newRow("failed") << std::optional<UpdateInfo>() << QStringLiteral("bad manifest") << false
                            << QString() << QStringLiteral("检查更新失败，请稍后重试") << false;
}

void TestUpdate::manualCheck() {
    QFETCH(std::optional<UpdateInfo>, offered);
    QFETCH(QString, error);
    QFETCH(bool, hasUpdate);
    QFETCH(QString, body);
    QFETCH(QString, message);
    QFETCH(bool, success);
    FakeHost host;
    host.offeredUpdate = offered;
    host.updateError = error;
    UpdateStore store;
    UpdateController controller(&host, store);
    QSignalSpy manual(&controller, &UpdateController::manualCheckFinished);
    QList<bool> checking;
    // Each change records isChecking, so the list shows whether the store ever reported a running
    // check.
    connect(&store, &UpdateStore::changed, this, [&] { checking << store.isChecking(); });

    if (!error.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("检查更新失败: ") + error));
    controller.checkManually();

    QCOMPARE(store.hasUpdate(), hasUpdate);
    QCOMPARE(store.updateBody().value_or(QString()), body);
    QCOMPARE(manual.count(), message.isEmpty() ? 0 : 1);
    if (!message.isEmpty()) {
        QCOMPARE(manual.at(0).at(0).toBool(), success);
        QCOMPARE(manual.at(0).at(1).toString(), message);
    }
    QVERIFY(checking.contains(true)); // the panel could show that a check runs
    QCOMPARE(store.isChecking(), false);
}

void TestUpdate::percent_data() {
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("percent");
    QTest::newRow("nothing yet") << qint64(0) << qint64(1000) << 0;
    // 1 of 8 is 12.5 %, which gives 13, so halves round up.
    QTest::newRow("a half up") << qint64(1) << qint64(8) << 13; // 12.5
    QTest::newRow("a third") << qint64(1) << qint64(3) << 33;
    QTest::newRow("two thirds") << qint64(2) << qint64(3) << 67;
    // 24.9 % gives 25, which shows the value is rounded, not truncated.
    QTest::newRow("just under a half") << qint64(249) << qint64(1000) << 25; // 24.9
    // Counts beyond the int range still give 100.
    QTest::newRow("whole") << qint64(5'000'000'000) << qint64(5'000'000'000) << 100;
    // A total of zero means no length is known, and the result is 0 instead of a division.
    QTest::newRow("no length") << qint64(500) << qint64(0) << 0;
}

void TestUpdate::percent() {
    QFETCH(qint64, received);
    QFETCH(qint64, total);
    QFETCH(int, percent);
    QCOMPARE(UpdateController::percentOf(received, total), percent);
}

void TestUpdate::updateNow_data() {
    QTest::addColumn<bool>("stillOffered");
    QTest::addColumn<QString>("installError");
    QTest::addColumn<bool>("restartFails");
    QTest::addColumn<int>("restarts");
    QTest::addColumn<bool>("alert");
    QTest::addColumn<int>("progress");
    QTest::addColumn<QString>("log");

    QTest::newRow("installed and restarted") << true << QString() << false << 1 << false << 100 << QString();
    // When the host no longer offers the update, nothing is downloaded and nothing is logged or
    // alerted, and the progress stays at 0.
    QTest::newRow("nothing offered any more") << false << QString() << false << 0 << false << 0 << QString();
    QTest::newRow("signature refused")
        << true << QStringLiteral("the package's signature does not match") << false << 0 << true << 100
        << QStringLiteral("下载安装更新失败: the package's signature does not match");
    // Here the install succeeds but the restart call fails. The alert and log are the same as for
    // a failed install, with the host's restart message.
    QTest::newRow("restart refused") << true << QString() << true << 0 << true << 100
                                     << QStringLiteral(
                                            "下载安装更新失败: the program could not be restarted");
}

void TestUpdate::updateNow() {
    QFETCH(bool, stillOffered);
    QFETCH(QString, installError);
    QFETCH(bool, restartFails);
    QFETCH(int, restarts);
    QFETCH(bool, alert);
    QFETCH(int, progress);
    QFETCH(QString, log);
    FakeHost host;
    UpdateStore store;
    UpdateController controller(&host, store);
    // The store already says an update exists, as if an earlier check had found it. Whether the
    // host still offers it decides the rest.
    store.setHasUpdate(true, QStringLiteral("0.2.0"), QStringLiteral("notes"));
    if (stillOffered)
        host.offeredUpdate = offer("0.2.0", "notes");
    host.installError = installError;
    if (restartFails)
        host.failing.insert(QStringLiteral("restart"));
    QSignalSpy failed(&controller, &UpdateController::updateFailed);
    QList<bool> downloading;
    connect(&store, &UpdateStore::changed, this, [&] { downloading << store.isDownloading(); });

    if (!log.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(log));
    controller.updateNow();

    QVERIFY(downloading.contains(true));
    QCOMPARE(host.count(QStringLiteral("checkForUpdate")), 1); // asked again before downloading
    QCOMPARE(host.count(QStringLiteral("downloadAndInstallUpdate")), stillOffered ? 1 : 0);
    QCOMPARE(host.restarts, restarts);
    QCOMPARE(failed.count(), alert ? 1 : 0);
    if (alert)
        QCOMPARE(failed.at(0).at(0).toString(),
                 QStringLiteral("更新失败，请稍后重试或前往官网下载最新版本。"));
    QCOMPARE(store.downloadProgress(), progress); // a failure keeps the last value
    QCOMPARE(store.hasUpdate(), true);            // the dialog stays open unless the program restarts
    QCOMPARE(store.isDownloading(), restarts == 1);
}

void TestUpdate::progressOnlyGrowsAndWaitsForALength() {
    FakeHost host;
    UpdateStore store;
    UpdateController controller(&host, store);
    host.offeredUpdate = offer("0.2.0", QString());
    QList<int> seen;
    connect(&store, &UpdateStore::changed, this, [&] {
        if (seen.isEmpty() || seen.last() != store.downloadProgress())
            seen << store.downloadProgress();
    });

    // No content length: nothing moves until the download is whole.
    host.downloadSteps = {{0, std::nullopt}, {4096, std::nullopt}, {9000, std::nullopt}};
    // The restart is made to fail, so updateNow returns with the store and controller still in
    // place to be read. The restart failure logs the warning declared next.
    host.failing.insert(QStringLiteral("restart"));
    QTest::ignoreMessage(QtWarningMsg, "下载安装更新失败: the program could not be restarted");
    controller.updateNow();
    // seen keeps only values that differ from the one before it. With no length, the progress goes
    // straight from 0 to 100.
    QCOMPARE(seen, (QList<int>{0, 100}));

    // A resumed download reports less than was shown before it was cut; the bar does not go back.
    store.reset();
    seen.clear();
    host.downloadSteps = {{0, 1000}, {600, 1000}, {400, 1000}, {1000, 1000}};
    QTest::ignoreMessage(QtWarningMsg, "下载安装更新失败: the program could not be restarted");
    controller.updateNow();
    // The steps give 0, 60, 40 and 100 percent. The 40 is never shown, because the progress keeps
    // 60 until a larger value arrives.
    QCOMPARE(seen, (QList<int>{0, 60, 100}));
}

void TestUpdate::answerAfterTheWindowIsGone() {
    // The real host answers from the event loop; a window closed meanwhile must not be touched.
    FakeHost host;
    // With deferUpdateChecks set, the host keeps the check's callback in pendingUpdateCheck
    // instead of answering.
    host.deferUpdateChecks = true;
    auto store = std::make_unique<UpdateStore>();
    auto controller = std::make_unique<UpdateController>(&host, *store);
    controller->checkManually();
    // The controller is destroyed before its store. Both are gone when the held callback finally
    // runs.
    controller.reset();
    store.reset();
    QVERIFY(host.pendingUpdateCheck);
    host.pendingUpdateCheck(offer("0.2.0", "x"), QString()); // nothing left to reach: no crash
}

void TestUpdate::dialogFollowsTheStore() {
    Window w;
    // The dialog shows only while the store has an update.
    QVERIFY(!w.dialog->isVisible());

    w.store.setHasUpdate(true, QStringLiteral("0.3.1"), QStringLiteral("<b>粗体</b>\n第二行"));
    QVERIFY(w.dialog->isVisible());
    // The dialog covers the whole page.
    QCOMPARE(w.dialog->geometry(), w.page.rect());
    QCOMPARE(w.dialog->versionLabel()->text(), QStringLiteral("v0.3.1 已准备就绪"));
    QCOMPARE(w.dialog->notesLabel()->text(), QStringLiteral("<b>粗体</b>\n第二行"));
    QCOMPARE(w.dialog->notesLabel()->textFormat(), Qt::PlainText); // notes are never read as markup
    QVERIFY(w.dialog->updateButton()->isVisible());
    QVERIFY(!w.dialog->progressBar()->isVisible());
    // On opening, focus moves to the update button.
    QCOMPARE(QApplication::focusWidget(), w.dialog->updateButton());

    // While downloading, the update button gives way to the progress bar and its label.
    w.store.setIsDownloading(true);
    w.store.setDownloadProgress(42);
    QVERIFY(!w.dialog->updateButton()->isVisible());
    QVERIFY(w.dialog->progressBar()->isVisible());
    QCOMPARE(w.dialog->progressLabel()->text(), QStringLiteral("42%"));
    QVERIFY(!w.dialog->readyLine()->isVisible());
    QTRY_COMPARE(w.dialog->progressBar()->value(), 42); // animated over 300 ms
    // Escape is sent to whatever has focus and leaves the offer in place.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(w.store.hasUpdate()); // no way out while the package is installed

    w.store.setDownloadProgress(100);
    QVERIFY(w.dialog->readyLine()->isVisible());

    // A failure brings the buttons back; "稍后提醒" closes the offer.
    w.store.setIsDownloading(false);
    QVERIFY(w.dialog->laterButton()->isVisible());
    // Choosing later clears the update from the store, hides the dialog and sets the progress back
    // to 0.
    QTest::mouseClick(w.dialog->laterButton(), Qt::LeftButton);
    QVERIFY(!w.store.hasUpdate());
    QVERIFY(!w.dialog->isVisible());
    QCOMPARE(w.store.downloadProgress(), 0);
}

void TestUpdate::dialogKeepsTheKeyboard() {
    Window w;
    auto* behind = w.page.findChild<QLineEdit*>(QStringLiteral("behind"));
    w.host.offeredUpdate = offer("0.2.0", QString());
    // The automatic check fills the store, and the dialog opens because it follows the store.
    w.controller.checkAutomatically();
    QVERIFY(w.dialog->isVisible());

    // Tab and Shift+Tab go round the card, never to the field behind it.
    for (int i = 0; i < 8; ++i) {
        // Eight rounds of Tab followed by Shift+Tab must keep focus inside the dialog.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() != behind);
        QVERIFY(w.dialog->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QVERIFY(w.dialog->isAncestorOf(QApplication::focusWidget()));
    }
    // Enter on the focused "立即更新" starts the update.
    w.dialog->updateButton()->setFocus();
    // The failing restart ends updateNow with the download over, which brings the buttons back for
    // the Escape below.
    w.host.failing.insert(QStringLiteral("restart"));
    QTest::ignoreMessage(QtWarningMsg, "下载安装更新失败: the program could not be restarted");
    QTest::keyClick(w.dialog->updateButton(), Qt::Key_Return);
    // The install is asked for only once.
    QCOMPARE(w.host.count(QStringLiteral("downloadAndInstallUpdate")), 1);

    // Escape is "稍后提醒" once the buttons are back.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // After the failed update, Escape acts as later and clears the offer.
    QVERIFY(!w.store.hasUpdate());
    QVERIFY(!w.dialog->isVisible());
}

QTEST_MAIN(TestUpdate)
#include "tst_update.moc"
