/*
 * Tests PortalColorScheme against FakePortal, which is served on a second, named connection to the
 * private session bus. The fake answers Read with its scheme number and sends SettingChanged
 * signals. The tests check that the colour scheme becomes theme::systemPrefersDark and reaches a
 * window whose theme is "system". prefersDark is also checked alone: 1 means dark, 2 light, and 0,
 * other numbers or non-numbers mean no preference. cleanup unregisters the portal and clears the
 * system scheme between tests.
 */
#include "PortalColorScheme.h"
#include "core/LocalStorage.h"
#include "core/SettingsStore.h"
#include "fakes/FakeHost.h"
#include "fakes/FakeSession.h"
#include "fakes/ManualClock.h"
#include "shell/AppRoot.h"
#include "shell/WindowContext.h"
#include "ui/Appearance.h"
#include "ui/Theme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QTest>

using namespace mireva;

// The settings interface of a desktop portal, as much of it as the program asks for.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // Number returned by Read. By the data rows, 1 means dark, 2 light and 0 no preference.
    uint scheme = 0;

public slots:
    // A portal answers Read with the value wrapped in one more variant.
    QDBusVariant Read(const QString& group, const QString& key) {
        // Records which group and key were asked for, so the test can check that the colour-scheme
        // key was read.
        lastRead = group + QLatin1Char(' ') + key;
        return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
    }

public:
    QString lastRead;

    void change(const QString& group, const QString& key, uint value) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.freedesktop.portal.Settings"),
                                                         QStringLiteral("SettingChanged"));
        signal << group << key << QVariant::fromValue(QDBusVariant(value));
        // connectToBus with the name "portal" returns the connection that portalBus() registered
        // the service on, so the signal comes from the portal's own bus name.
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal")).send(signal);
    }
};

// What the system preference was at each ThemeChange a window got.
class ThemeChanges : public QObject {
public:
    // Records the system preference at the moment of each ThemeChange the window receives.
    explicit ThemeChanges(QObject* window) { window->installEventFilter(this); }
    QList<bool> darkAtEach;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ThemeChange)
            darkAtEach.append(theme::systemPrefersDark());
        return QObject::eventFilter(watched, event);
    }
};

class TestPortalColorScheme : public QObject {
    Q_OBJECT

    QDBusConnection portalBus() {
        return QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal"));
    }
    void servePortal(FakePortal& portal) {
        // ExportAllSlots makes Read callable over D-Bus. Once the service name is registered,
        // calls sent to it find this object path.
        QVERIFY(portalBus().registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                           QDBusConnection::ExportAllSlots));
        QVERIFY(portalBus().registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    }
    void stopPortal() {
        portalBus().unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        portalBus().unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
    }

private slots:
    void initTestCase() {
        Q_INIT_RESOURCE(assets);
        if (!qEnvironmentVariableIsSet("MIREVA_PRIVATE_BUS"))
            QSKIP("needs the private session bus that ctest starts for it (dbus-run-session)");
        QVERIFY(QDBusConnection::sessionBus().isConnected());
    }

    void cleanup() {
        stopPortal();
        theme::setSystemColorScheme(std::nullopt);
    }

    void portalValues_data() {
        QTest::addColumn<QVariant>("value");
        // -1 stands for an empty optional.
        QTest::addColumn<int>("expected"); // -1: no preference
        QTest::newRow("no preference") << QVariant(0u) << -1;
        QTest::newRow("prefers dark") << QVariant(1u) << 1;
        QTest::newRow("prefers light") << QVariant(2u) << 0;
        QTest::newRow("unknown number") << QVariant(7u) << -1;
        QTest::newRow("not a number") << QVariant(QStringLiteral("dark")) << -1;
        QTest::newRow("wrapped twice")
            << QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(1u)))) << 1;
    }
    void portalValues() {
        QFETCH(QVariant, value);
        QFETCH(int, expected);
        const std::optional<bool> dark = PortalColorScheme::prefersDark(value);
        QCOMPARE(dark.has_value() ? int(*dark) : -1, expected);
    }

    // A "system" theme shows the portal's choice once it answers, and turns when the desktop
    // switches; a chosen theme stays.
    void systemThemeFollowsThePortal() {
        FakePortal portal;
        portal.scheme = 1;
        servePortal(portal);

        ManualClock clock;
        FakeHost host;
        auto storage = LocalStorage::inMemory();
        FakeSession session;
        WindowContext context("main", storage.get(), &clock, &host);
        context.settings().setTheme("system");
        QWidget window;
        auto* root = new AppRoot(context, session, "/", theme::systemPrefersDark, &window);
        window.show();
        // Until the portal answers, the "system" theme follows the offscreen palette.
        QVERIFY(!root->appearance().isDark()); // the offscreen palette is light

        // Creating the scheme sends an asynchronous Read, and QTRY waits for the reply to turn the
        // window dark.
        PortalColorScheme scheme;
        QTRY_VERIFY(root->appearance().isDark());
        QCOMPARE(portal.lastRead, QStringLiteral("org.freedesktop.appearance color-scheme"));

        portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 2);
        QTRY_VERIFY(!root->appearance().isDark());
        portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 1);
        QTRY_VERIFY(root->appearance().isDark());
        // No preference: the palette decides again.
        portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 0);
        QTRY_VERIFY(!root->appearance().isDark());

        // Another setting of the same group, or another group, is not the colour scheme: of the
        // three changes only the last one reaches the windows.
        ThemeChanges seen(window.windowHandle());
        portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"), 1);
        portal.change(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"), 1);
        portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 2);
        QTRY_VERIFY(!seen.darkAtEach.isEmpty() && !seen.darkAtEach.last());
        QCOMPARE(seen.darkAtEach, QList<bool>{false});
        QVERIFY(!root->appearance().isDark());

        // A chosen light theme ignores the system preference, even after that preference becomes
        // dark.
        context.settings().setTheme("light");
        portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 1);
        QTRY_VERIFY(theme::systemPrefersDark());
        QVERIFY(!root->appearance().isDark());
    }

    // Without a portal the palette decides, and nothing is left waiting.
    void noPortalChangesNothing() {
        PortalColorScheme scheme;
        // With no portal registered, the pending Read ends in an error and its watcher is removed.
        QTRY_VERIFY(scheme.findChildren<QDBusPendingCallWatcher*>().isEmpty());
        QVERIFY(!theme::systemPrefersDark());
    }
};

QTEST_MAIN(TestPortalColorScheme)
#include "tst_portalcolorscheme.moc"
