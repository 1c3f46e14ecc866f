// The chart's series and its view state without a widget, or even an application: what a report or an
// overview of many stations builds on.
#include "chart/chartseries.h"
#include "chart/chartview.h"

#include <QTest>

#include <cmath>
#include <limits>

Q_DECLARE_METATYPE(std::vector<ChartPoint>)

namespace {

constexpr double QuietNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Infinity = std::numeric_limits<double>::infinity();

// The points in the order they are kept, each named by its colour.
QList<std::uint32_t> Order(const ChartSeries& series) {
    QList<std::uint32_t> order;
    for (const ChartPoint& p : series.Points())
        order << p.Color;
    return order;
}

} // namespace

class TestChartModel : public QObject {
    Q_OBJECT
private slots:
    void seriesKeepsTimeOrder_data();
    void seriesKeepsTimeOrder();
    void seriesCountsItsChanges();
    void viewWindow_data();
    void viewWindow();
    void viewDragAndUnits();
};

void TestChartModel::seriesKeepsTimeOrder_data() {
    QTest::addColumn<std::vector<ChartPoint>>("added");
    QTest::addColumn<QList<std::uint32_t>>("order");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");

    QTest::newRow("in order") << std::vector<ChartPoint>{{1, 5, 1}, {2, 4, 2}, {3, 6, 3}}
                              << QList<std::uint32_t>{1, 2, 3} << 4.0 << 6.0;
    QTest::newRow("reversed") << std::vector<ChartPoint>{{3, 5, 1}, {2, 4, 2}, {1, 6, 3}}
                              << QList<std::uint32_t>{3, 2, 1} << 4.0 << 6.0;
    QTest::newRow("equal times keep their arrival")
        << std::vector<ChartPoint>{{2, 1, 1}, {1, 1, 2}, {2, 1, 3}, {1, 1, 4}, {2, 1, 5}}
        << QList<std::uint32_t>{2, 4, 1, 3, 5} << 1.0 << 1.0;
    QTest::newRow("one earlier among many later")
        << std::vector<ChartPoint>{{10, -1, 1}, {20, -2, 2}, {30, -3, 3}, {15, -9, 4}, {40, 0, 5}}
        << QList<std::uint32_t>{1, 4, 2, 3, 5} << -9.0 << 0.0;
    QTest::newRow("no numbers left out") << std::vector<ChartPoint>{{QuietNaN, 1, 1},
                                                                    {1, Infinity, 2},
                                                                    {2, 7, 3},
                                                                    {-Infinity, 0, 4},
                                                                    {1, 8, 5}}
                                         << QList<std::uint32_t>{5, 3} << 7.0 << 8.0;
}

void TestChartModel::seriesKeepsTimeOrder() {
    QFETCH(std::vector<ChartPoint>, added);
    QFETCH(QList<std::uint32_t>, order);
    QFETCH(double, low);
    QFETCH(double, high);

    ChartSeries oneByOne;
    for (const ChartPoint& p : added)
        oneByOne.Add(p.X, p.Y, p.Color);
    ChartSeries atOnce;
    atOnce.Set(added);
    for (const ChartSeries* series : {&oneByOne, &atOnce}) {
        QCOMPARE(Order(*series), order);
        QCOMPARE(series->MinY(), low);
        QCOMPARE(series->MaxY(), high);
    }
}

// The rebuilder trusts the revision to tell whether anybody else changed the points: every change
// counts, and what changes nothing does not.
void TestChartModel::seriesCountsItsChanges() {
    ChartSeries series;
    QVERIFY(!series.Clear());
    QVERIFY(!series.Set({}));
    QVERIFY(!series.Set({{QuietNaN, 1, 0}}));
    QVERIFY(!series.Add(1, QuietNaN, 0));
    QCOMPARE(series.Revision(), 0u);

    QVERIFY(series.Add(1, 1, 0));
    QVERIFY(series.Add(0, 2, 0));
    QCOMPARE(series.Revision(), 2u);
    QVERIFY(series.Set({{5, 5, 0}}));
    QCOMPARE(series.Revision(), 3u);
    // Emptied by a list of nothing: a change like any other.
    QVERIFY(series.Set({{Infinity, 1, 0}}));
    QVERIFY(series.Empty());
    QCOMPARE(series.Revision(), 4u);
    QVERIFY(series.Add(1, 1, 0));
    QVERIFY(series.Clear());
    QCOMPARE(series.Revision(), 6u);
}

// A test that began at 60 days and ran five, on an axis fitted to 100 days.
ChartSeries LateTest() {
    ChartSeries series;
    for (int k = 0; k <= 10; ++k)
        series.Add(60.0 + 0.5 * k, 12.6 - 0.05 * k, 0x00FF00);
    return series;
}

TimeAxis DaysAxis() {
    TimeAxis axis;
    axis.Title = QStringLiteral("Время, сут");
    axis.Maximum = 100.0;
    axis.Increment = 10.0;
    axis.UnitsPerDay = 1.0;
    return axis;
}

void TestChartModel::viewWindow_data() {
    QTest::addColumn<QString>("asked"); // fitted, time FROM TO, whole, zoom AT FACTOR
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<int>("mode");
    QTest::addColumn<double>("shownFrom");
    QTest::addColumn<double>("shownTo");

    const int fitted = int(ChartView::Mode::Fitted);
    const int chosen = int(ChartView::Mode::Chosen);
    const int whole = int(ChartView::Mode::WholeTest);
    QTest::newRow("fitted: 0 to the axis maximum") << "fitted" << 0.0 << 0.0 << fitted << 0.0 << 100.0;
    QTest::newRow("a window inside") << "time" << 10.0 << 20.0 << chosen << 10.0 << 20.0;
    // A millionth of the test from 0 to 100 days.
    QTest::newRow("too narrow: widened about its middle")
        << "time" << 50.0 << 50.0 + 1e-9 << chosen << 50.0 - 0.5e-4 << 50.0 + 0.5e-4;
    QTest::newRow("too wide: ten times the test") << "time" << -1e6 << 1e6 << chosen << -500.0 << 500.0;
    QTest::newRow("panned off: its middle over the test")
        << "time" << 1e6 << 1e6 + 10 << chosen << 95.0 << 105.0;
    QTest::newRow("no window") << "time" << 5.0 << 5.0 << fitted << 0.0 << 100.0;
    QTest::newRow("no number") << "time" << qQNaN() << 5.0 << fitted << 0.0 << 100.0;
    // Three pixels at each end of a 501-pixel axis for the end markers.
    QTest::newRow("whole test") << "whole" << 0.0 << 0.0 << whole << 60.0 - 5.0 * 3 / 494
                                << 65.0 + 5.0 * 3 / 494;
    QTest::newRow("zoomed twice about 30") << "zoom" << 30.0 << 2.0 << chosen << 15.0 << 65.0;
}

void TestChartModel::viewWindow() {
    QFETCH(QString, asked);
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(int, mode);
    QFETCH(double, shownFrom);
    QFETCH(double, shownTo);

    const ChartSeries series = LateTest();
    const TimeAxis axis = DaysAxis();
    constexpr int plotWidth = 501;
    ChartView view;
    bool changed = false;
    if (asked == u"time") changed = view.ShowTime({from, to}, series, axis);
    if (asked == u"whole") changed = view.ShowWholeTest(series);
    if (asked == u"zoom") changed = view.Zoom(from, to, series, axis, plotWidth);
    QCOMPARE(changed, mode != int(ChartView::Mode::Fitted));
    QCOMPARE(int(view.CurrentMode()), mode);
    const TimeWindow shown = view.Visible(series, axis, plotWidth);
    QVERIFY2(std::abs(shown.From - shownFrom) < 1e-9 && std::abs(shown.To - shownTo) < 1e-9,
             qPrintable(QString("%1 %2").arg(shown.From, 0, 'g', 12).arg(shown.To, 0, 'g', 12)));

    // Asked again, nothing changes; the fitted view is always there to return to.
    if (asked == u"time") QVERIFY(!view.ShowTime({from, to}, series, axis));
    if (asked == u"whole") QVERIFY(!view.ShowWholeTest(series));
    QCOMPARE(view.ShowFitted(), changed);
    QCOMPARE(view.Visible(series, axis, plotWidth), (TimeWindow{0.0, 100.0}));
    // An empty chart has nothing to look closer at.
    ChartView empty;
    QVERIFY(!empty.ShowTime({10.0, 20.0}, ChartSeries(), axis));
    QVERIFY(!empty.ShowWholeTest(ChartSeries()));
    QVERIFY(!empty.Zoom(50.0, 2.0, ChartSeries(), axis, plotWidth));
    QCOMPARE(empty.CurrentMode(), ChartView::Mode::Fitted);
}

void TestChartModel::viewDragAndUnits() {
    const ChartSeries series = LateTest();
    TimeAxis axis = DaysAxis();
    // Eight days over 512 pixel steps: a pixel is 1/64 day, so the pans below come out exact.
    constexpr int plotWidth = 513;
    ChartView view;
    QVERIFY(view.ShowTime({60.0, 68.0}, series, axis));

    // Dragged right, earlier times come into view: the curve follows the mouse.
    view.StartDrag(200, view.Visible(series, axis, plotWidth));
    QVERIFY(view.Dragging());
    QVERIFY(!view.DragTo(200, plotWidth, series, axis));
    QVERIFY(view.DragTo(250, plotWidth, series, axis));
    QCOMPARE(view.Visible(series, axis, plotWidth), (TimeWindow{60.0 - 50.0 / 64, 68.0 - 50.0 / 64}));
    // Each move pans from where the drag began, not from the last move.
    QVERIFY(view.DragTo(150, plotWidth, series, axis));
    const TimeWindow dragged{60.0 + 50.0 / 64, 68.0 + 50.0 / 64};
    QCOMPARE(view.Visible(series, axis, plotWidth), dragged);
    view.EndDrag();
    QVERIFY(!view.DragTo(100, plotWidth, series, axis));
    QCOMPARE(view.Visible(series, axis, plotWidth), dragged);

    // Days to hours: the window shows the same times.
    view.ChangeUnits(1.0, 24.0);
    axis.UnitsPerDay = 24.0;
    axis.Maximum = 2400.0;
    QCOMPARE(view.Visible(series, axis, plotWidth), (TimeWindow{dragged.From * 24, dragged.To * 24}));
    // No narrower than a hundredth of a second, whatever the length of the test.
    ChartSeries shortTest;
    shortTest.Add(0.0, 1.0, 0);
    TimeAxis seconds;
    seconds.Maximum = 1e-3;
    QCOMPARE(ChartView::Limits(shortTest, seconds).MinSpan, 0.01);
    QCOMPARE(ChartView::Limits(shortTest, axis).MinSpan, 2400.0 * 1e-6);
}

QTEST_APPLESS_MAIN(TestChartModel)
#include "test_chartmodel.moc"
