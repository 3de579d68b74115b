/*
 * Qt Test cases for persisted stores that save their whole state into LocalStorage as a JSON
 * envelope of the form {"state": ..., "version": 0}, load it back at construction, and re-read it
 * when another window writes. Each test builds an in-memory LocalStorage and shares it through
 * StorageViews or WindowContexts. It then drives store operations and checks the stored envelopes,
 * the getters and the counts of changed signals. Notifications between views are queued until
 * deliverNotifications or the event loop runs, so the order of writes and deliveries decides what
 * each window sees. That order is how the tests check for stale reads, last-write-wins and the
 * absence of echoes.
 */
#include "core/AppStore.h"
#include "core/Json.h"
#include "core/LocalStorage.h"
#include "core/SettingsStore.h"
#include "core/StoreKeys.h"
#include "fakes/ManualClock.h"
#include "shell/WindowContext.h"
#include "tasks/TodoStore.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace mireva;

namespace {

// Reads a key back as an envelope object, or an empty object when the key is absent. When the text
// does not parse as an object, the raw text is returned under "unparsable", so a failing
// comparison prints what was actually stored.
QJsonObject storedEnvelope(const LocalStorage& storage, const QString& key) {
    const auto text = storage.getItem(key);
    return text ? json::parseObject(*text).value_or(QJsonObject{{"unparsable", *text}}) : QJsonObject{};
}

// Builds stored text for hydration tests, for example envelopeText({{"currentMode","focus"}}, 1)
// for {"state":{"currentMode":"focus"},"version":1}. Passing QJsonValue::Undefined leaves the
// version member out entirely.
QString envelopeText(const QJsonObject& state, const QJsonValue& version = 0) {
    QJsonObject o{{"state", state}};
    if (!version.isUndefined())
        o.insert("version", version);
    return json::toText(o);
}

// A store whose re-read fails once, standing in for a store of a later part of the program.
class FailingOnceStore final : public PersistedStore {
public:
    // Registers under keys::Notes with a single field, "notes", so it is reached by notifications
    // for that key.
    explicit FailingOnceStore(StorageView* storage)
        : PersistedStore(keys::Notes, {"notes"}, storage) {}
    // std::exchange returns the old value and clears it, so only the first applyState throws and
    // every later call is counted.
    bool failNext = true;
    int applied = 0;

protected:
    QJsonObject toState() const override { return {{"notes", QJsonArray()}}; }
    void applyState(const QJsonObject&) override {
        if (std::exchange(failNext, false))
            throw std::runtime_error("bad note");
        ++applied;
    }
};

} // namespace

class TestPersistedState : public QObject {
    Q_OBJECT
private slots:
    // A fresh store has its defaults and writes nothing until it changes. The first change writes
    // only that store's key, with the full state and version 0.
    void firstStartHasDefaultsAndTheFirstChangeCreatesTheKey() {
        auto storage = LocalStorage::inMemory();
        StorageView view(storage.get());
        AppStore app(&view);
        SettingsStore settings(&view);
        QCOMPARE(app.currentMode(), QStringLiteral("todo"));
        QCOMPARE(app.showSettings(), false);
        QCOMPARE(app.showProfile(), false);
        QCOMPARE(app.profileTab(), QStringLiteral("home"));
        QCOMPARE(app.pendingBindPhone(), false);
        QCOMPARE(app.showLegalModal(), false);
        QCOMPARE(app.legalDocType(), QStringLiteral("terms"));
        QCOMPARE(settings.theme(), QStringLiteral("system"));
        QCOMPARE(settings.notificationSound(), QStringLiteral("ding"));
        QCOMPARE(settings.alwaysOnTop(), false);
        QCOMPARE(settings.autoStart(), true);
        QCOMPARE(storage->getItem(keys::App), std::nullopt);
        QCOMPARE(storage->getItem(keys::Settings), std::nullopt);

        settings.setNotificationSound(QStringLiteral("pop"));
        const QJsonObject expected{
            {"theme", "system"}, {"notificationSound", "pop"}, {"alwaysOnTop", false}, {"autoStart", true}};
        QCOMPARE(storedEnvelope(*storage, keys::Settings),
                 (QJsonObject{{"state", expected}, {"version", 0}}));
        QCOMPARE(storage->getItem(keys::App), std::nullopt);
    }

    // Each row pairs an operation with the fields that differ from the defaults afterwards. An
    // empty object means the state ends up equal to the defaults.
    void everyOperationWritesTheWholeStateEvenWhenUnchanged_data() {
        QTest::addColumn<std::function<void(AppStore&)>>("op");
        QTest::addColumn<QJsonObject>("changes");
        using F = std::function<void(AppStore&)>;
        QTest::newRow("setMode same value") << F([](AppStore& a) { a.setMode("todo"); }) << QJsonObject{};
        QTest::newRow("setMode") << F([](AppStore& a) { a.setMode("focus"); })
                                 << QJsonObject{{"currentMode", "focus"}};
        QTest::newRow("toggleSettings")
            << F([](AppStore& a) { a.toggleSettings(); }) << QJsonObject{{"showSettings", true}};
        QTest::newRow("toggleProfile")
            << F([](AppStore& a) { a.toggleProfile(); }) << QJsonObject{{"showProfile", true}};
        QTest::newRow("setShowProfile")
            << F([](AppStore& a) { a.setShowProfile(true); }) << QJsonObject{{"showProfile", true}};
        QTest::newRow("setProfileTab")
            << F([](AppStore& a) { a.setProfileTab("team"); }) << QJsonObject{{"profileTab", "team"}};
        QTest::newRow("openProfileWithTab") << F([](AppStore& a) { a.openProfileWithTab("team"); })
                                            << QJsonObject{{"showProfile", true}, {"profileTab", "team"}};
        // openBindPhone resets the tab to "home" even after it was set to "team", and it also
        // opens the profile and marks the bind as pending.
        QTest::newRow("openBindPhone") << F([](AppStore& a) {
            a.setProfileTab("team");
            a.openBindPhone();
        }) << QJsonObject{{"showProfile", true}, {"profileTab", "home"}, {"pendingBindPhone", true}};
        // Clearing the pending flag leaves the profile that openBindPhone opened still shown.
        QTest::newRow("clearPendingBindPhone") << F([](AppStore& a) {
            a.openBindPhone();
            a.clearPendingBindPhone();
        }) << QJsonObject{{"showProfile", true}};
        QTest::newRow("openLegalModal") << F([](AppStore& a) { a.openLegalModal("privacy"); })
                                        << QJsonObject{{"showLegalModal", true}, {"legalDocType", "privacy"}};
        // Closing the modal hides it but keeps the document type it was opened with.
        QTest::newRow("closeLegalModal") << F([](AppStore& a) {
            a.openLegalModal("privacy");
            a.closeLegalModal();
        }) << QJsonObject{{"legalDocType", "privacy"}};
    }

    void everyOperationWritesTheWholeStateEvenWhenUnchanged() {
        QFETCH(std::function<void(AppStore&)>, op);
        QFETCH(QJsonObject, changes);
        auto storage = LocalStorage::inMemory();
        StorageView view(storage.get());
        // A second view on the same storage hears the writes made through view once they are
        // delivered. Its signal count is the number of writes.
        StorageView other(storage.get());
        QSignalSpy writes(&other, &StorageView::changed);
        AppStore app(&view);
        QSignalSpy changed(&app, &PersistedStore::changed);
        op(app);

        QJsonObject expected{{"currentMode", "todo"},  {"showSettings", false},     {"showProfile", false},
                             {"profileTab", "home"},   {"pendingBindPhone", false}, {"showLegalModal", false},
                             {"legalDocType", "terms"}};
        // Overlays the row's changes onto the defaults to get the whole state that must be stored.
        for (auto it = changes.begin(); it != changes.end(); ++it)
            expected.insert(it.key(), it.value());
        QCOMPARE(app.state(), expected);
        QCOMPARE(storedEnvelope(*storage, keys::App), (QJsonObject{{"state", expected}, {"version", 0}}));
        storage->deliverNotifications();
        // Even the "setMode same value" row must produce a write, because the whole state is
        // written on every operation.
        QVERIFY(writes.count() >= 1);
        // Every changed signal matches exactly one write. An operation that calls several setters,
        // such as openBindPhone, may emit more than one of each, but the two counts stay equal.
        QCOMPARE(writes.count(), changed.count()); // one write per change
    }

    // Columns hold the stored text, the values expected after construction, and a substring of a
    // critical message that must be logged. An empty substring means no message is expected.
    void hydrationOfStoredText_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expectedMode");
        QTest::addColumn<bool>("expectedShowSettings");
        QTest::addColumn<QString>("expectedDocType");
        QTest::addColumn<QString>("logged");

        // Fields missing from the stored state keep their defaults, so legalDocType stays "terms".
        QTest::newRow("stored state lacks a later field: shallow merge")
            << envelopeText({{"currentMode", "focus"}, {"showSettings", true}}) << "focus" << true << "terms"
            << "";
        QTest::newRow("all fields stored")
            << envelopeText({{"currentMode", "note"}, {"showSettings", false}, {"legalDocType", "privacy"}})
            << "note" << false << "privacy"
            << "";
        QTest::newRow("no version member is accepted")
            << envelopeText({{"currentMode", "calendar"}}, QJsonValue::Undefined) << "calendar" << false
            << "terms"
            << "";
        // A numeric version other than 0 rejects the whole stored state, leaving every default in
        // place and logging a critical message.
        QTest::newRow("version 1 is ignored with an error")
            << envelopeText({{"currentMode", "focus"}}, 1) << "todo" << false << "terms"
            << "has version 1";
        // A version stored as the string "1" does not cause rejection, and the state is loaded.
        QTest::newRow("text version is not a number: accepted")
            << envelopeText({{"currentMode", "focus"}}, "1") << "focus" << false << "terms"
            << "";
        // Truncated JSON, non-object JSON and an envelope without "state" all fall back to the
        // defaults silently.
        QTest::newRow("not JSON") << "{\"state\": {\"currentMode\": \"focus\""
                                  << "todo" << false << "terms"
                                  << "";
        QTest::newRow("JSON but not an object") << "[1,2]"
                                                << "todo" << false << "terms"
                                                << "";
        QTest::newRow("no state member") << "{\"version\":0}"
                                         << "todo" << false << "terms"
                                         << "";
        QTest::newRow("field of another type keeps its value")
            << envelopeText({{"currentMode", 3}, {"showSettings", "yes"}}) << "todo" << false << "terms"
            << "";
    }

    void hydrationOfStoredText() {
        QFETCH(QString, stored);
        QFETCH(QString, expectedMode);
        QFETCH(bool, expectedShowSettings);
        QFETCH(QString, expectedDocType);
        QFETCH(QString, logged);
        auto storage = LocalStorage::inMemory();
        storage->setItem(keys::App, stored);
        StorageView view(storage.get());
        // Marks the message as expected and swallows it. QTest fails the case if the message is
        // not emitted.
        if (!logged.isEmpty())
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QRegularExpression::escape(logged)));

        AppStore app(&view);
        QCOMPARE(app.currentMode(), expectedMode);
        QCOMPARE(app.showSettings(), expectedShowSettings);
        QCOMPARE(app.legalDocType(), expectedDocType);
        // The stored text stays identical after construction, including invalid or rejected text.
        QCOMPARE(storage->getItem(keys::App), stored); // hydration never writes

        // The next change replaces whatever was stored with a valid envelope.
        app.toggleProfile();
        const QJsonObject written = storedEnvelope(*storage, keys::App);
        // The rewritten envelope carries version 0 even when the stored one had version 1 or none.
        QCOMPARE(written.value("version"), QJsonValue(0));
        QCOMPARE(written.value("state")["currentMode"].toString(), expectedMode);
        QCOMPARE(written.value("state")["showProfile"].toBool(), true);
    }

    // Fields the store does not model, such as fontScale, are kept from the stored state and
    // written back alongside the known fields after a change.
    void storedFieldsUnknownHereSurviveTheNextWrite() {
        auto storage = LocalStorage::inMemory();
        storage->setItem(keys::Settings, envelopeText({{"theme", "dark"}, {"fontScale", 1.25}}));
        StorageView view(storage.get());
        SettingsStore settings(&view);
        settings.setAutoStart(false);
        const QJsonObject state = storedEnvelope(*storage, keys::Settings).value("state").toObject();
        QCOMPARE(state.value("theme"), QJsonValue("dark"));
        QCOMPARE(state.value("fontScale"), QJsonValue(1.25));
        QCOMPARE(state.value("autoStart"), QJsonValue(false));
    }

    void setStateFromOutsideMergesAndWrites() {
        auto storage = LocalStorage::inMemory();
        StorageView view(storage.get());
        SettingsStore settings(&view);
        QSignalSpy changed(&settings, &PersistedStore::changed);
        // setState takes a partial object. Only theme changes, the other fields keep their values,
        // and the result is written with one changed signal.
        settings.setState({{"theme", "light"}});
        QCOMPARE(changed.count(), 1);
        QCOMPARE(settings.theme(), QStringLiteral("light"));
        QCOMPARE(settings.notificationSound(), QStringLiteral("ding"));
        QCOMPARE(storedEnvelope(*storage, keys::Settings).value("state")["theme"], QJsonValue("light"));
    }

    // Hydration is split into a begin step and a finish step. Each begin reads storage at that
    // moment and returns a token, and finish applies the read only if its token is the newest one.
    void aStaleHydrationIsDropped() {
        auto storage = LocalStorage::inMemory();
        StorageView view(storage.get());
        AppStore app(&view);
        QSignalSpy changed(&app, &PersistedStore::changed);

        storage->setItem(keys::App, envelopeText({{"currentMode", "note"}}));
        const auto older = app.beginHydration();
        storage->setItem(keys::App, envelopeText({{"currentMode", "focus"}}));
        const auto newer = app.beginHydration();
        QVERIFY(app.finishHydration(newer));
        // The older read ("note") is refused after the newer one ("focus") was applied, so mode
        // stays "focus" and only one changed signal is emitted.
        QVERIFY(!app.finishHydration(older));
        QCOMPARE(app.currentMode(), QStringLiteral("focus"));
        QCOMPARE(changed.count(), 1);
    }

    void changeInOneWindowReHydratesTheOtherWithoutEcho() {
        ManualClock clock;
        auto storage = LocalStorage::inMemory();
        // Both windows share one storage and one ManualClock, so timestamps written by one can be
        // compared exactly in the other.
        WindowContext main(QStringLiteral("main"), storage.get(), &clock);
        WindowContext widget(QStringLiteral("widget"), storage.get(), &clock);
        QSignalSpy mainHears(main.storage(), &StorageView::changed);
        QSignalSpy widgetHears(widget.storage(), &StorageView::changed);
        QSignalSpy widgetTodos(&widget.todos(), &PersistedStore::changed);
        QSignalSpy widgetApp(&widget.app(), &PersistedStore::changed);

        main.app().setMode(QStringLiteral("calendar"));
        widget.todos().toggleTodo(QStringLiteral("welcome-3"));
        // Writes are visible in storage immediately, but the other window does not re-read until
        // the queued notification is delivered.
        QCOMPARE(widget.app().currentMode(), QStringLiteral("todo")); // not yet delivered
        QVERIFY(!main.todos().todo(QStringLiteral("welcome-3"))->completed());

        // Running the event loop delivers both queued notifications, and each window re-reads the
        // key the other wrote.
        QCoreApplication::processEvents();
        QCOMPARE(widget.app().currentMode(), QStringLiteral("calendar"));
        QVERIFY(main.todos().todo(QStringLiteral("welcome-3"))->completed());
        // completedAt comes from the shared ManualClock, so the main window sees the widget's
        // exact timestamp.
        QCOMPARE(main.todos().todo(QStringLiteral("welcome-3"))->completedAt(), clock.nowMs());
        QCOMPARE(widgetApp.count(), 1);
        QCOMPARE(widgetTodos.count(), 1); // its own toggle; no re-read of its own write
        // Re-reading wrote nothing: no notification travels back.
        QCoreApplication::processEvents();
        QCOMPARE(mainHears.count(), 1);   // the widget's todo write
        QCOMPARE(widgetHears.count(), 1); // the main window's mode write

        // What the main window writes next carries the widget's change.
        main.todos().setFilter(QStringLiteral("today"));
        const QJsonArray stored = storedEnvelope(*storage, keys::Todos).value("state")["todos"].toArray();
        QCOMPARE(stored.at(1)["id"], QJsonValue("welcome-3"));
        QCOMPARE(stored.at(1)["completed"], QJsonValue(true));
        // The main window's filter write is delivered to the widget, after which no notifications
        // remain queued.
        storage->deliverNotifications();
        QCOMPARE(widget.todos().filter(), QStringLiteral("today"));
        QCOMPARE(storage->pendingNotifications(), 0);
    }

    void theLastWriteWinsInBothWindows() {
        ManualClock clock;
        auto storage = LocalStorage::inMemory();
        WindowContext main(QStringLiteral("main"), storage.get(), &clock);
        WindowContext widget(QStringLiteral("widget"), storage.get(), &clock);
        main.todos().setFilter(QStringLiteral("today"));
        widget.todos().selectTodo(QStringLiteral("welcome-2")); // has not seen the filter change
        storage->deliverNotifications();
        QCOMPARE(main.todos().filter(), QStringLiteral("all"));
        QCOMPARE(main.todos().selectedTodoId(), QStringLiteral("welcome-2"));
        QCOMPARE(widget.todos().filter(), QStringLiteral("all"));
    }

    void restartRestoresModeAndOpenPanels() {
        ManualClock clock;
        auto storage = LocalStorage::inMemory();
        {
            WindowContext main(QStringLiteral("main"), storage.get(), &clock);
            main.app().setMode(QStringLiteral("focus"));
            main.app().toggleSettings();
            main.app().openProfileWithTab(QStringLiteral("team"));
            main.settings().setTheme(QStringLiteral("dark"));
        }
        WindowContext again(QStringLiteral("main"), storage.get(), &clock);
        QCOMPARE(again.app().currentMode(), QStringLiteral("focus"));
        QVERIFY(again.app().showSettings());
        QVERIFY(again.app().showProfile());
        QCOMPARE(again.app().profileTab(), QStringLiteral("team"));
        QCOMPARE(again.settings().theme(), QStringLiteral("dark"));
    }

    // Rows cover the auth token key, an unrelated key, and a null key meaning the whole storage is
    // cleared.
    void keysOutsideTheStoreTableAreIgnored_data() {
        QTest::addColumn<QString>("key");
        QTest::newRow("auth_token") << QString(keys::AuthToken);
        QTest::newRow("other key") << "korvix-something-else";
        QTest::newRow("cleared storage") << QString();
    }

    void keysOutsideTheStoreTableAreIgnored() {
        QFETCH(QString, key);
        ManualClock clock;
        auto storage = LocalStorage::inMemory();
        WindowContext main(QStringLiteral("main"), storage.get(), &clock);
        WindowContext widget(QStringLiteral("widget"), storage.get(), &clock);
        QSignalSpy app(&main.app(), &PersistedStore::changed);
        QSignalSpy settings(&main.settings(), &PersistedStore::changed);
        QSignalSpy todos(&main.todos(), &PersistedStore::changed);
        if (key.isNull())
            widget.storage()->clear();
        else
            widget.storage()->setItem(key, QStringLiteral("token-or-other"));
        storage->deliverNotifications();
        // None of the main window's three stores re-reads or emits changed for these
        // notifications.
        QCOMPARE(app.count() + settings.count() + todos.count(), 0);
    }

    void aFailingReReadIsLoggedAndTheListenerStays() {
        ManualClock clock;
        auto storage = LocalStorage::inMemory();
        WindowContext main(QStringLiteral("main"), storage.get(), &clock);
        WindowContext widget(QStringLiteral("widget"), storage.get(), &clock);
        // The extra store is registered on the main window so it re-reads keys::Notes when another
        // window writes it.
        FailingOnceStore notes(main.storage());
        QVERIFY(main.registerStore(&notes));

        widget.storage()->setItem(keys::Notes, envelopeText({{"notes", QJsonArray()}}));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Storage sync error bad note")));
        // The first delivery throws inside applyState. The error is logged as a warning and
        // nothing is counted.
        storage->deliverNotifications();
        QCOMPARE(notes.applied, 0);

        widget.storage()->setItem(keys::Notes, envelopeText({{"notes", QJsonArray()}}));
        // The second delivery batch holds both the Notes write and an App write. Both being
        // applied shows the listener is still attached after the earlier failure.
        widget.app().setMode(QStringLiteral("note"));
        storage->deliverNotifications();
        QCOMPARE(notes.applied, 1);
        QCOMPARE(main.app().currentMode(), QStringLiteral("note"));
    }

    void onlyTheSixStoreKeysCanBeRegistered() {
        ManualClock clock;
        auto storage = LocalStorage::inMemory();
        WindowContext main(QStringLiteral("main"), storage.get(), &clock);
        class Other final : public PersistedStore {
        public:
            using PersistedStore::PersistedStore;
            QJsonObject toState() const override { return {}; }
            void applyState(const QJsonObject&) override {}
        } other(QStringLiteral("auth_token"), {}, main.storage());
        QVERIFY(!main.registerStore(&other));
    }
};

// Runs the tests with a QCoreApplication and no GUI, which is enough for queued notifications and
// processEvents.
QTEST_GUILESS_MAIN(TestPersistedState)
#include "tst_persistedstate.moc"
