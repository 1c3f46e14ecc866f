// The chart's series and its view state without a widget, or even an application: what a report or an
// overview of many stations builds on.
#include "chartseries.h"

#include <QTest>

#include <cmath>
#include <limits>

Q_DECLARE_METATYPE(std::vector<ChartPoint>)

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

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
    QTest::newRow("no numbers left out")
        << std::vector<ChartPoint>{{kNaN, 1, 1}, {1, kInf, 2}, {2, 7, 3}, {-kInf, 0, 4}, {1, 8, 5}}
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
    QVERIFY(!series.Set({{kNaN, 1, 0}}));
    QVERIFY(!series.Add(1, kNaN, 0));
    QCOMPARE(series.Revision(), 0u);

    QVERIFY(series.Add(1, 1, 0));
    QVERIFY(series.Add(0, 2, 0));
    QCOMPARE(series.Revision(), 2u);
    QVERIFY(series.Set({{5, 5, 0}}));
    QCOMPARE(series.Revision(), 3u);
    // Emptied by a list of nothing: a change like any other.
    QVERIFY(series.Set({{kInf, 1, 0}}));
    QVERIFY(series.Empty());
    QCOMPARE(series.Revision(), 4u);
    QVERIFY(series.Add(1, 1, 0));
    QVERIFY(series.Clear());
    QCOMPARE(series.Revision(), 6u);
}

QTEST_APPLESS_MAIN(TestChartModel)
#include "test_chartmodel.moc"
