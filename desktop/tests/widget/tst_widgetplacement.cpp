/*
 * Checks the pure placement functions on monitors given by physical origin, physical size and
 * scale; every result is logical, meaning the physical values divided by the scale, with 0 read as
 * 1. The start card sits 24 in from the monitor's right edge and 30 below its top, three quarters
 * of the logical height tall. The icon snaps to the side of whichever half its x lies in, and an
 * expanded card is kept 24 from the left, right and top and 64 from the bottom. No application
 * object is needed.
 */
#include "widget/WidgetPlacement.h"

#include <QTest>

using namespace mireva;
namespace wp = widgetplacement;

// Lets MonitorInfo travel through QTest's data columns.
Q_DECLARE_METATYPE(mireva::MonitorInfo)

namespace {
// Builds a monitor from its physical origin, its physical size and its scale.
MonitorInfo monitor(int x, int y, int w, int h, double scale) {
    return MonitorInfo{QPoint(x, y), QSize(w, h), scale};
}
} // namespace

class TestWidgetPlacement : public QObject {
    Q_OBJECT
private slots:
    void startGeometry_data() {
        QTest::addColumn<MonitorInfo>("screen");
        QTest::addColumn<QRect>("expected");
        // x = 1920 - 320 - 24 = 1576 and height 1080 * 0.75 = 810; 4k at 200% is the same
        // 1920x1080 logically.
        QTest::newRow("full hd") << monitor(0, 0, 1920, 1080, 1.0) << QRect(1576, 30, 320, 810);
        QTest::newRow("4k at 200%") << monitor(0, 0, 3840, 2160, 2.0) << QRect(1576, 30, 320, 810);
        // 2560x1440 at 1.25 is 2048x1152 logically: x = 2048 - 344 = 1704 and height 864.
        QTest::newRow("1440p at 125%") << monitor(0, 0, 2560, 1440, 1.25) << QRect(1704, 30, 320, 864);
        // The monitor's right edge is -1280 + 1280 = 0, so x = -344; the height is 1024 * 0.75 =
        // 768.
        QTest::newRow("left of the primary")
            << monitor(-1280, 0, 1280, 1024, 1.0) << QRect(-344, 30, 320, 768);
        // Logical 1280 + 1706.67 - 344 = 2642.67
        QTest::newRow("right of the primary at 150%")
            << monitor(1920, 0, 2560, 1440, 1.5) << QRect(2643, 30, 320, 720);
        // Only y follows the origin: 1080 + 30 = 1110.
        QTest::newRow("below the primary")
            << monitor(0, 1080, 1920, 1080, 1.0) << QRect(1576, 1110, 320, 810);
        // The origin is divided too: -1920 + 1920 - 344 = -344, and -1080 + 30 = -1050.
        QTest::newRow("above and left, at 200%")
            << monitor(-3840, -2160, 3840, 2160, 2.0) << QRect(-344, -1050, 320, 810);
        // x would be 100 + 300 - 344 = 56 but is held at the monitor's left, 100; the height 401 *
        // 0.75 = 300.75 rounds to 301.
        QTest::newRow("narrower than the card")
            << monitor(100, 50, 300, 401, 1.0) << QRect(100, 80, 320, 301);
        // 1042 * 0.75 = 781.5 rounds up to 782, and x = 1366 - 344 = 1022.
        QTest::newRow("three quarters halves up")
            << monitor(0, 0, 1366, 1042, 1.0) << QRect(1022, 30, 320, 782);
        QTest::newRow("no scale reported") << monitor(0, 0, 1920, 1080, 0.0) << QRect(1576, 30, 320, 810);
    }
    void startGeometry() {
        QFETCH(MonitorInfo, screen);
        QFETCH(QRect, expected);
        QCOMPARE(wp::startGeometry(screen), expected);
    }

    void dockedGeometryOfTheTray_data() {
        QTest::addColumn<MonitorInfo>("screen");
        QTest::addColumn<QRect>("expected");
        // Card width 344, 12 from the right and 18 from the top: 1920 - 344 - 12 = 1564; at 150%,
        // 1280 + 1706.67 - 356 = 2630.67 rounds to 2631.
        QTest::newRow("full hd") << monitor(0, 0, 1920, 1080, 1.0) << QRect(1564, 18, 344, 810);
        QTest::newRow("right of the primary at 150%")
            << monitor(1920, 0, 2560, 1440, 1.5) << QRect(2631, 18, 344, 720);
    }
    void dockedGeometryOfTheTray() {
        QFETCH(MonitorInfo, screen);
        QFETCH(QRect, expected);
        QCOMPARE(wp::dockedGeometry(screen, 344, 12, 18), expected);
    }

    void snappedIconPosition_data() {
        QTest::addColumn<MonitorInfo>("screen");
        QTest::addColumn<QPoint>("outer"); // physical
        QTest::addColumn<QPoint>("expected");
        const MonitorInfo hd = monitor(0, 0, 1920, 1080, 1.0);
        QTest::newRow("left half") << hd << QPoint(100, 500) << QPoint(0, 500);
        // The split lies at half the width: 959 goes left to 0, and 960 goes right to 1920 - 50 =
        // 1870.
        QTest::newRow("just left of the middle") << hd << QPoint(959, 400) << QPoint(0, 400);
        QTest::newRow("the middle goes right") << hd << QPoint(960, 400) << QPoint(1870, 400);
        // Physical 3000,1000 at 200% is logical 1500,500, in the right half, so the icon goes to
        // 1870,500.
        QTest::newRow("4k at 200%, right half")
            << monitor(0, 0, 3840, 2160, 2.0) << QPoint(3000, 1000) << QPoint(1870, 500);
        // The logical origin is 1920 / 1.5 = 1280; 2000,300 becomes about 1333,200, in the left
        // half, so x is 1280.
        QTest::newRow("right of the primary at 150%, left half")
            << monitor(1920, 0, 2560, 1440, 1.5) << QPoint(2000, 300) << QPoint(1280, 200);
        // Right half: 1280 + 1706.67 - 50 = 2936.67 rounds to 2937.
        QTest::newRow("right of the primary at 150%, right half")
            << monitor(1920, 0, 2560, 1440, 1.5) << QPoint(3300, 300) << QPoint(2937, 200);
        // -200 lies right of the monitor's middle at -640, so x = 0 - 50 = -50.
        QTest::newRow("left of the primary, right half")
            << monitor(-1280, 0, 1280, 1024, 1.0) << QPoint(-200, 700) << QPoint(-50, 700);
        QTest::newRow("below the primary, left half")
            << monitor(0, 1080, 1920, 1080, 1.0) << QPoint(300, 1500) << QPoint(0, 1500);
        // 2048 wide logically; 2000 / 1.25 = 1600 is in the right half, giving 1998, and 1001 /
        // 1.25 = 800.8 rounds to 801.
        QTest::newRow("125%, height rounds")
            << monitor(0, 0, 2560, 1440, 1.25) << QPoint(2000, 1001) << QPoint(1998, 801);
    }
    void snappedIconPosition() {
        QFETCH(MonitorInfo, screen);
        QFETCH(QPoint, outer);
        QFETCH(QPoint, expected);
        QCOMPARE(wp::snappedIconPosition(screen, outer), expected);
    }

    void expandedPosition_data() {
        QTest::addColumn<MonitorInfo>("screen");
        QTest::addColumn<QPoint>("icon"); // logical
        QTest::addColumn<QSize>("saved");
        QTest::addColumn<QPoint>("expected");
        const MonitorInfo hd = monitor(0, 0, 1920, 1080, 1.0);
        const QSize card(320, 810);
        // The icon's point becomes the card's top-left, pulled in to 1920 - 24 - 320 = 1576 and
        // 1080 - 64 - 810 = 206.
        QTest::newRow("bottom right corner") << hd << QPoint(1870, 1030) << card << QPoint(1576, 206);
        // At the left or top edge the card moves 24 in; with room enough it stays at the icon's
        // point.
        QTest::newRow("left edge") << hd << QPoint(0, 100) << card << QPoint(24, 100);
        QTest::newRow("top edge") << hd << QPoint(500, 0) << card << QPoint(500, 24);
        QTest::newRow("room enough") << hd << QPoint(800, 150) << card << QPoint(800, 150);
        // The bottom limit 720 - 64 - 810 = -154 lies above the top limit of 24, and the top limit
        // is kept.
        QTest::newRow("monitor lower than the card: the top wins")
            << monitor(0, 0, 1280, 720, 1.0) << QPoint(1230, 300) << card << QPoint(936, 24);
        QTest::newRow("4k at 200%, bottom right")
            << monitor(0, 0, 3840, 2160, 2.0) << QPoint(1870, 1030) << card << QPoint(1576, 206);
        QTest::newRow("left of the primary, bottom right")
            << monitor(-1280, 0, 1280, 1024, 1.0) << QPoint(-50, 900) << QSize(320, 768) << QPoint(-344, 192);
        // Bottom limit: 1080 + 1080 - 64 - 810 = 1286.
        QTest::newRow("below the primary, bottom left")
            << monitor(0, 1080, 1920, 1080, 1.0) << QPoint(0, 1500) << card << QPoint(24, 1286);
        // 960 high logically, so 960 - 64 - 720 = 176; x = 1280 + 1706.67 - 344 = 2642.67 rounds
        // to 2643.
        QTest::newRow("right of the primary at 150%")
            << monitor(1920, 0, 2560, 1440, 1.5) << QPoint(2937, 900) << QSize(320, 720) << QPoint(2643, 176);
    }
    void expandedPosition() {
        QFETCH(MonitorInfo, screen);
        QFETCH(QPoint, icon);
        QFETCH(QSize, saved);
        QFETCH(QPoint, expected);
        QCOMPARE(wp::expandedPosition(screen, icon, saved), expected);
    }
};

// Runs without a QApplication, since these functions make no widget.
QTEST_APPLESS_MAIN(TestWidgetPlacement)
#include "tst_widgetplacement.moc"
