/*
 * Tests GlobalShortcuts against a fake backend that refuses chosen keys and lets each test emit
 * press and release signals itself. GlobalShortcuts takes ownership of the backend, so each test
 * keeps a raw pointer to the fake, taken before the move, to drive it afterwards. FakeHost records
 * every request the shortcuts make as text, and the tests compare that log against expected lists.
 * The last test swaps in the real platform backend to check the refusal path under the offscreen
 * platform.
 */
#include "GlobalShortcuts.h"
#include "fakes/FakeHost.h"

#include <QTest>

using namespace mireva;

namespace {

// Stands in for the desktop's key grabbing: refuses the keys it is told are taken.
class FakeShortcutBackend final : public ShortcutBackend {
public:
    // Keys that registerShortcut refuses; the test fills this before calling registerAll.
    QStringList taken;
    // Every key registerShortcut was asked for, in call order, with refused ones included.
    QStringList attempts;

    // Records the attempt before checking, so refused keys still appear in attempts. It then fails
    // with the fixed reason that the expected warning text in registersInOrderAndSkipsTakenKeys
    // ends with.
    bool registerShortcut(const QString& keys, QString* error) override {
        attempts << keys;
        if (taken.contains(keys)) {
            *error = QStringLiteral("another program holds it");
            return false;
        }
        return true;
    }
    // press and release emit the backend's triggered signal with a state, as a desktop key grab
    // would.
    void press(const QString& keys) { emit triggered(keys, ShortcutState::Pressed); }
    void release(const QString& keys) { emit triggered(keys, ShortcutState::Released); }
};

} // namespace

class TestShortcuts : public QObject {
    Q_OBJECT
private slots:
    void registersInOrderAndSkipsTakenKeys() {
        FakeHost host;
        auto backend = std::make_unique<FakeShortcutBackend>();
        // The raw pointer must be taken before std::move, because backend is empty afterwards and
        // GlobalShortcuts owns the fake for the rest of the test.
        auto* fake = backend.get();
        fake->taken = {QStringLiteral("Alt+W")};
        GlobalShortcuts shortcuts(host, std::move(backend));
        // The refusal must log exactly this warning; QTest fails the test if an expected message
        // never arrives.
        QTest::ignoreMessage(QtWarningMsg, "global shortcut Alt+W not registered: another program holds it");
        // The refused Alt+W is dropped from the returned list, and the other keys keep their
        // order.
        QCOMPARE(shortcuts.registerAll(), (QStringList{"Alt+T", "Alt+F"}));
        // All three keys were still tried in order, so one refusal does not stop the keys after
        // it.
        QCOMPARE(fake->attempts, (QStringList{"Alt+T", "Alt+W", "Alt+F"}));
    }

    // Each row pairs a key with the exact requests the host must record after one press.
    void actOnPressOnly_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QStringList>("requests");
        QTest::newRow("Alt+T") << "Alt+T" << QStringList{"show main", "unminimize main", "focus main"};
        QTest::newRow("Alt+W") << "Alt+W" << QStringList{"event tray-toggle-widget"};
        QTest::newRow("Alt+F") << "Alt+F" << QStringList{"event tray-start-focus"};
    }

    void actOnPressOnly() {
        QFETCH(QString, keys);
        QFETCH(QStringList, requests);
        FakeHost host;
        auto backend = std::make_unique<FakeShortcutBackend>();
        auto* fake = backend.get();
        GlobalShortcuts shortcuts(host, std::move(backend));
        shortcuts.registerAll();

        // A release with no press before it must produce no request.
        fake->release(keys);
        QVERIFY(host.requests.isEmpty());
        fake->press(keys);
        QCOMPARE(host.requests, requests);
        // The release after a press adds nothing, so the log still equals one press's requests.
        fake->release(keys);
        QCOMPARE(host.requests, requests);
        fake->press(keys); // pressing again acts again
        // requests + requests: the second press appends the same three or one entries again, with
        // no dedup between presses.
        QCOMPARE(host.requests, requests + requests);
    }

    // registerAll is never called here, yet the emitted presses still reach the host. The event
    // names match the ones the tray menu's widget and focus entries send.
    void trayEntryAndShortcutSendTheSameEvent() {
        FakeHost host;
        QStringList received;
        // Collects the name carried by each Host::eventReceived, in the order the presses were
        // emitted.
        connect(&host, &Host::eventReceived, this, [&](const QString& name) { received << name; });
        auto backend = std::make_unique<FakeShortcutBackend>();
        auto* fake = backend.get();
        GlobalShortcuts shortcuts(host, std::move(backend));
        fake->press(QStringLiteral("Alt+W"));
        fake->press(QStringLiteral("Alt+F"));
        QCOMPARE(received, (QStringList{"tray-toggle-widget", "tray-start-focus"}));
    }

    void platformBackendWithoutX11RefusesWithAReason() {
        // The offscreen platform has no way to grab keys: the start goes on with warnings.
        FakeHost host;
        // The real backend for this platform, not the fake.
        GlobalShortcuts shortcuts(host, createPlatformShortcutBackend());
        // One expected warning for each of the three shortcuts, matched by pattern because the key
        // name comes earlier in each text.
        for (int i = 0; i < 3; ++i)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("not registered: this desktop offers no way"));
        // Nothing registers, so the list is empty, and the start carries on without failing.
        QVERIFY(shortcuts.registerAll().isEmpty());
    }
};

QTEST_MAIN(TestShortcuts)
#include "tst_shortcuts.moc"
