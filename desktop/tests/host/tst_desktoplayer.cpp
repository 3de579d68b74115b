/*
 * Tests how WorkerWDesktopLayer picks the native window to parent a desktop widget into.
 * FakeWindowSystem scripts the desktop as top-level windows in z-order, each with a class and
 * child classes, logs the find, send, enum and setParent calls it receives, and keeps the last
 * reparent. Each test fills topLevels, hands the fake to a layer, calls setDesktopWidget and
 * checks the parent chosen for the fake's own handle 500, the call order, or the handle the layer
 * remembers between calls.
 */
#include "DesktopLayer.h"

#include <QTest>
#include <QWidget>

using namespace mireva;

namespace {

// A scripted desktop: top-level windows in z-order with their class and children.
class FakeWindowSystem final : public DesktopWindowSystem {
public:
    // childClasses lists the classes that findChild reports as children of this window.
    struct TopLevel {
        Handle handle;
        QString className;
        QStringList childClasses;
    };
    QList<TopLevel> topLevels;
    // nativeHandle returns this value for any widget; setting it to 0 simulates a widget with no
    // native window.
    Handle self = 500;
    QStringList calls;
    // Holds the last (child, newParent) pair passed to setParent; it stays empty until setParent
    // is first called.
    std::optional<std::pair<Handle, Handle>> reparented;

    Handle nativeHandle(QWidget*) override { return self; }
    Handle findTopLevel(const QString& className) override {
        calls << "find " + className;
        for (const auto& t : topLevels) {
            if (t.className == className)
                return t.handle;
        }
        return 0;
    }
    void sendMessage(Handle window, unsigned message) override {
        // The message number is logged in hex, which is how asksProgmanForItsWorkerFirst matches
        // it.
        calls << QStringLiteral("send %1 0x%2").arg(window).arg(message, 0, 16);
    }
    bool enumTopLevel(const std::function<bool(Handle)>& visit) override {
        calls << "enum";
        for (const auto& t : topLevels) {
            // Stops and returns false as soon as the visitor does.
            if (!visit(t.handle))
                return false;
        }
        return true;
    }
    Handle findChild(Handle parent, Handle childAfter, const QString& className) override {
        // If parent lists the class, the fake invents a child handle of parent * 10, so Progman 2
        // holding SHELLDLL_DefView yields 20.
        if (parent) { // a child of parent
            for (const auto& t : topLevels) {
                if (t.handle == parent && t.childClasses.contains(className))
                    return parent * 10;
            }
            return 0;
        }
        // Without a parent, it searches the top-levels in order for the first window of the class
        // after childAfter, starting from the first when childAfter is 0. For example, with
        // handles {1 WorkerW, 2 Progman, 3 Other, 4 WorkerW}, a search for WorkerW after 2 returns
        // 4.
        bool after = childAfter == 0;
        for (const auto& t : topLevels) { // the next top-level of that class after childAfter
            if (after && t.className == className)
                return t.handle;
            // The flag is set after the class check, so childAfter itself is never returned.
            after = after || t.handle == childAfter;
        }
        return 0;
    }
    void setParent(Handle child, Handle newParent) override {
        calls << QStringLiteral("setParent %1 %2").arg(child).arg(newParent);
        reparented = {child, newParent};
    }
};

} // namespace

class TestDesktopLayer : public QObject {
    Q_OBJECT
private slots:
    void choosesTheWorkerAfterTheIconView_data() {
        using TL = FakeWindowSystem::TopLevel;
        QTest::addColumn<QList<TL>>("desktop");
        QTest::addColumn<quintptr>("parent");

        // The chosen window is the first WorkerW after the one holding the icon view, not WorkerW
        // 1, which comes before it. Failing that the choice is Progman, even when some WorkerW
        // exists. With no Progman the expected parent is 0, yet setParent is still expected to be
        // called.
        QTest::newRow("WorkerW after the window holding SHELLDLL_DefView")
            << QList<TL>{{1, "WorkerW", {}},
                         {2, "Progman", {"SHELLDLL_DefView"}},
                         {3, "Other", {}},
                         {4, "WorkerW", {}}}
            << quintptr(4);
        QTest::newRow("icon view in a WorkerW, next WorkerW behind it")
            << QList<TL>{{2, "Progman", {}}, {5, "WorkerW", {"SHELLDLL_DefView"}}, {6, "WorkerW", {}}}
            << quintptr(6);
        QTest::newRow("no WorkerW follows: Progman")
            << QList<TL>{{1, "WorkerW", {}}, {2, "Progman", {"SHELLDLL_DefView"}}} << quintptr(2);
        QTest::newRow("no icon view at all: Progman")
            << QList<TL>{{2, "Progman", {}}, {4, "WorkerW", {}}} << quintptr(2);
        QTest::newRow("no Progman either: none") << QList<TL>{{3, "Other", {}}} << quintptr(0);
    }

    void choosesTheWorkerAfterTheIconView() {
        using TL = FakeWindowSystem::TopLevel;
        QFETCH(QList<TL>, desktop);
        QFETCH(quintptr, parent);
        auto system = std::make_unique<FakeWindowSystem>();
        auto* fake = system.get();
        fake->topLevels = desktop;
        WorkerWDesktopLayer layer(std::move(system));
        QWidget window;
        layer.setDesktopWidget(&window);
        QVERIFY(fake->reparented);
        // 500 is the fake's default self handle.
        QCOMPARE(fake->reparented->first, quintptr(500));
        QCOMPARE(fake->reparented->second, parent);
    }

    void asksProgmanForItsWorkerFirst() {
        auto system = std::make_unique<FakeWindowSystem>();
        auto* fake = system.get();
        fake->topLevels = {{2, "Progman", {"SHELLDLL_DefView"}}, {4, "WorkerW", {}}};
        WorkerWDesktopLayer layer(std::move(system));
        QWidget window;
        layer.setDesktopWidget(&window);
        // findChild calls are not logged, so only the lookup, the message to Progman, one
        // enumeration and the reparent show up.
        QCOMPARE(fake->calls, (QStringList{"find Progman", "send 2 0x52c", "enum", "setParent 500 4"}));
    }

    void remembersTheWorkerWhenALaterSearchFindsNothing() {
        auto system = std::make_unique<FakeWindowSystem>();
        auto* fake = system.get();
        fake->topLevels = {{2, "Progman", {"SHELLDLL_DefView"}}, {4, "WorkerW", {}}};
        WorkerWDesktopLayer layer(std::move(system));
        QWidget window;
        layer.setDesktopWidget(&window);
        QCOMPARE(layer.rememberedHandle(), quintptr(4));

        // The failed search reparents to the remembered 4 rather than falling back to Progman 7,
        // which a layer with nothing remembered would choose.
        fake->topLevels = {{7, "Progman", {}}}; // the desktop restarted; the search finds nothing
        layer.setDesktopWidget(&window);
        QCOMPARE(fake->reparented->second, quintptr(4)); // the stale handle is still used
        QCOMPARE(layer.rememberedHandle(), quintptr(4));

        fake->topLevels = {{7, "Progman", {"SHELLDLL_DefView"}}, {9, "WorkerW", {}}};
        layer.setDesktopWidget(&window);
        QCOMPARE(layer.rememberedHandle(), quintptr(9)); // replaced by the next successful search
    }

    void noNativeHandleStopsAtOnce() {
        auto system = std::make_unique<FakeWindowSystem>();
        auto* fake = system.get();
        // With no native handle, setDesktopWidget must make no call at all, not even the Progman
        // lookup.
        fake->self = 0;
        WorkerWDesktopLayer layer(std::move(system));
        QWidget window;
        layer.setDesktopWidget(&window);
        QVERIFY(fake->calls.isEmpty());
    }
};

QTEST_MAIN(TestDesktopLayer)
#include "tst_desktoplayer.moc"
