// The profile's statistics charts as the charts plugin draws them.
#include "CompletionRingChart.h"
#include "FocusBarsChart.h"
#include "RoundedBarsItem.h"

#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QLabel>
#include <QPieSeries>
#include <QTest>
#include <QValueAxis>

using namespace mireva;

namespace {

// Light and Dark colour sets handed to the charts; the first field is false for Light and true for
// Dark, and the second and third are read back as text and textMuted in the label style sheets
// below.
const ChartColours Light{false, QColor(QStringLiteral("#1d1d1f")), QColor(QStringLiteral("#86868b"))};
const ChartColours Dark{true, QColor(QStringLiteral("#f5f5f7")), QColor(QStringLiteral("#98989d"))};

// Builds seven bars labelled 5/3 to 5/9, where only the last one, at index 6, carries minutes. Two
// calls of week(0) give equal lists, so the chart must treat the second as unchanged, and week(25)
// differs from week(0) only in that last bar.
QList<FocusDayBar> week(int today) {
    QList<FocusDayBar> bars;
    for (int day = 3; day <= 9; ++day)
        bars << FocusDayBar{QStringLiteral("5/%1").arg(day), day == 9 ? today : 0};
    return bars;
}

} // namespace

class TestStatisticsCharts : public QObject {
    Q_OBJECT
private slots:
    // Figures are {total, completed, rate}: {3, 1, 33} shows 33%, one done and 3 - 1 = 2 open.
    // Slice 0 holds the completed count, slice 2 the open count, and slices 1 and 3 are the gaps
    // between them.
    void ringShowsTheFiguresAndRedrawsOnlyOnChange() {
        CompletionRingChart ring;
        ring.setColours(Light);
        ring.resize(240, 190);
        ring.show();
        ring.setFigures({3, 1, 33});
        QCOMPARE(ring.rateLabel()->text(), QStringLiteral("33%"));
        QCOMPARE(ring.accessibleDescription(), QStringLiteral("完成率 33%，已完成 1 项，待办 2 项"));
        QCOMPARE(ring.series()->slices().at(0)->value(), 1.0); // 已完成
        QCOMPARE(ring.series()->slices().at(2)->value(), 2.0); // 未完成
        QVERIFY(ring.series()->slices().at(1)->value() > 0);   // the gaps part them
        QVERIFY(ring.legendLabel()->text().contains(QStringLiteral("1 完成")));
        // The redraw count is taken after the first drawing, so only later calls are measured: the
        // same figures add nothing, and different figures add exactly one.
        const int redraws = ring.redrawCount();
        ring.setFigures({3, 1, 33});
        QCOMPARE(ring.redrawCount(), redraws);
        ring.setFigures({2, 1, 50});
        QCOMPARE(ring.redrawCount(), redraws + 1);
        QCOMPARE(ring.rateLabel()->text(), QStringLiteral("50%"));
        // No tasks: rate 0 and no gap between the slices.
        ring.setFigures({});
        QCOMPARE(ring.rateLabel()->text(), QStringLiteral("0%"));
        // With zero tasks both gap slices are zero, so an empty ring is drawn with no separators.
        QCOMPARE(ring.series()->slices().at(1)->value(), 0.0);
        QCOMPARE(ring.series()->slices().at(3)->value(), 0.0);
    }

    void ringFollowsTheThemeColours() {
        CompletionRingChart ring;
        ring.setColours(Light);
        ring.setFigures({2, 1, 50});
        // Both slice colours are taken before the theme changes, so they can be compared after the
        // switch to Dark.
        const QColor lightOpen = ring.series()->slices().at(2)->color();
        const QColor completed = ring.series()->slices().at(0)->color();
        QVERIFY(ring.rateLabel()->styleSheet().contains(Light.text.name()));
        ring.setColours(Dark);
        QVERIFY(ring.series()->slices().at(2)->color() != lightOpen);
        QVERIFY(ring.rateLabel()->styleSheet().contains(Dark.text.name()));
        QVERIFY(ring.legendLabel()->styleSheet().contains(Dark.textMuted.name()));
        QCOMPARE(ring.series()->slices().at(0)->color(), completed); // 已完成 keeps its colour
    }

    void barsRedrawOnlyOnChangeAndFollowTheTheme() {
        FocusBarsChart bars;
        bars.setColours(Light);
        bars.setBars(week(0));
        const int redraws = bars.redrawCount();
        bars.setBars(week(0));
        QCOMPARE(bars.redrawCount(), redraws);
        bars.setBars(week(25));
        QCOMPARE(bars.redrawCount(), redraws + 1);
        // Index 6 is the last day, the only bar that week(25) gives minutes.
        QCOMPARE(bars.barSet()->at(6), 25.0);
        QCOMPARE(bars.minuteAxis()->max(), 27.0); // rounded up to a multiple of 3
        QVERIFY(bars.accessibleDescription().endsWith(QStringLiteral("5/9 25 分钟")));
        // The grid pen colour must change with the theme, while its dash style stays
        // CustomDashLine in both.
        const QColor lightGrid = bars.minuteAxis()->gridLinePen().color();
        bars.setColours(Dark);
        QVERIFY(bars.minuteAxis()->gridLinePen().color() != lightGrid);
        QCOMPARE(bars.minuteAxis()->gridLinePen().style(), Qt::CustomDashLine);
    }

    // The chart sits in a page that is shown, so it has real geometry and a viewport to grab; the
    // bars are set only after the window is exposed.
    void barsAreDrawnWithRoundTopCorners() {
        QWidget page;
        page.resize(360, 200);
        auto* bars = new FocusBarsChart(&page);
        bars->setColours(Light);
        bars->resize(page.size());
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        bars->setBars(week(25));

        // Today's bar, grown to its value, is drawn with round top corners and a square base.
        RoundedBarsItem* painted = bars->barsItem();
        QChart* chart = bars->chartView()->chart();
        // Maps the data point (6, 25) into chart coordinates. This is where today's bar should
        // end, and QTRY waits until the painted bar's top reaches it.
        const QPointF top = chart->mapToPosition(QPointF(6, 25), chart->series().constFirst());
        QTRY_COMPARE(qRound(painted->mapRectToScene(painted->barRect(6)).top()), qRound(top.y()));
        const QRect bar =
            bars->chartView()->mapFromScene(painted->mapRectToScene(painted->barRect(6))).boundingRect();
        // The integer bounding rect of the mapped polygon counts both edge pixels, so a bar
        // BarWidth wide measures BarWidth + 1.
        QCOMPARE(bar.width(), FocusBarsChart::BarWidth + 1);
        const QImage shot = bars->chartView()->viewport()->grab().toImage();
        // The grab is in device pixels, so logical coordinates are scaled by the device pixel
        // ratio before a pixel is read.
        const qreal dpr = shot.devicePixelRatio();
        const auto at = [&](int x, int y) {
            return shot.pixelColor(qRound(x * dpr), qRound(y * dpr));
        };
        // The pixel one below the top, at the bar's centre, must already have the bar set's
        // colour, so the fill reaches the top.
        QCOMPARE(at(bar.center().x(), bar.top() + 1), bars->barSet()->color());
        const QRectF shape = painted->barRect(6);
        const QPainterPath outline = painted->barPath(6);
        const qreal in = 0.4; // inside the square corner, outside a 3 px rounding
        // Both top corners are cut away by the rounding, the bottom-left corner stays square, and
        // a point just under the top middle is inside the path.
        QVERIFY(!outline.contains(shape.topLeft() + QPointF(in, in)));
        QVERIFY(!outline.contains(shape.topRight() + QPointF(-in, in)));
        QVERIFY(outline.contains(shape.bottomLeft() + QPointF(in, -in)));
        QVERIFY(outline.contains(QPointF(shape.center().x(), shape.top() + in)));
    }
};

QTEST_MAIN(TestStatisticsCharts)
#include "tst_statisticscharts.moc"
