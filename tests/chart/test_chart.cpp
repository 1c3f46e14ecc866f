// The chart library without the window: time axis and unit, reading the results list, the voltage
// scale, drawing (what reaches the pixels) and the picture file.
#include "chart/axisscale.h"
#include "chart/chartpaint.h"
#include "chart/chartpicture.h"
#include "chart/chartsvg.h"
#include "chart/chartwidget.h"
#include "chart/rebuild.h"
#include "platform/numtext.h"
#include "tests/chart/svgdrawing.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// The first line of a results list is this heading; the rebuild tests pass it along and expect no
// point from it.
const QString ResultsHeader = QStringLiteral("Время,сут.   U,В");

// Decimal point with commas between thousands, so 1234.5 is written 1,234.5.
QLocale Dot() {
    return QLocale(QLocale::English, QLocale::UnitedStates);
}
// Decimal comma with a no-break space between thousands. Lines written with a decimal point do not
// parse under it, which localeSeparator relies on.
QLocale Comma() {
    return QLocale(QLocale::Russian, QLocale::Russia);
}

// The chart in a state no rebuild produces, to see what a rebuild leaves alone.
void SetPreviousAxis(ChartWidget& chart) {
    // Tests look for exactly these values afterwards: "earlier" or 77 still in place means that
    // the rebuild did not set the axis.
    chart.SetBottomTitle(QStringLiteral("earlier"));
    chart.SetBottomMaximum(77);
    chart.SetBottomIncrement(7);
    chart.SetBottomMinorTickCount(9);
}

// Counts exact matches only. With `inside` false it counts the pixels outside the area instead,
// which is how tests show that nothing was drawn beyond the plot.
int CountColor(const QImage& image, const QRect& area, QRgb color, bool inside = true) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (area.contains(x, y) == inside && image.pixel(x, y) == color) ++count;
    return count;
}

// RGB32 makes every pixel opaque, so pixels compare directly with qRgb() values and images from
// different sources compare as equal when their colours are.
QImage Render(ChartWidget& chart) {
    return chart.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestChart : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each data row, so a row that switched to the comma locale cannot
    // change how the next one parses or prints.
    void init() { SetStationLocale(Dot()); }

    void timeAxis_data();
    void timeAxis();
    void rungs_data();
    void rungs();
    void ladderHasSixtyThreeRungs();
    void parse_data();
    void parse();
    void localeSeparator_data();
    void localeSeparator();
    void pointsKeepTimeOrderAndTheirColours();
    void growingListEndsAsWholeRebuild();
    void axisLabels_data();
    void axisLabels();
    void verticalScale_data();
    void verticalScale();
    void crowdedBottomLabelsSpread();
    void denseSeriesKeepsItsExtremes_data();
    void denseSeriesKeepsItsExtremes();
    void seriesStaysInsidePlottingArea();
    void projectionDrawnPastTheLastReading();
    void markersFollowPointerSettings();
    void denseMarkersMarkEveryPoint_data();
    void denseMarkersMarkEveryPoint();
    void paintFunctionDrawsThePicture_data();
    void paintFunctionDrawsThePicture();
    void paintsAtOtherSizes_data();
    void paintsAtOtherSizes();
    void pictureIsTheChartAsShown_data();
    void pictureIsTheChartAsShown();
    void failedPictureSaveReportsFalse_data();
    void failedPictureSaveReportsFalse();
    void svgGridIsDottedAsThePng();
};

// The last time picks the unit: seconds below 600 s, then minutes below 600, then hours below 600,
// then days. The maximum is then the first rung above that time in the chosen unit. The "single
// precision" row needs the full text of the last time, since its first ten characters give
// 599.999616 s, which still fits the 600 rung.
void TestChart::timeAxis_data() {
    QTest::addColumn<bool>("fromPrevious");
    QTest::addColumn<QString>("firstTime");
    QTest::addColumn<QString>("lastTime");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<double>("increment");
    QTest::addColumn<int>("minorTicks");
    QTest::addColumn<double>("firstX");

    // 0.00069444 day is 59.9996 s, just under 60, so the 60 rung still fits.
    QTest::newRow("59.9996 s") << false << "0.00034722"
                               << "0.00069444"
                               << "Время, с" << 60.0 << 5.0 << 4 << 0.00034722 * 86400;
    QTest::newRow("599.9996 s stays in seconds") << false << "0.00034722"
                                                 << "0.00694444"
                                                 << "Время, с" << 600.0 << 50.0 << 4 << 0.00034722 * 86400;
    // One more digit in the last place gives 600.0005 s, which is 10.000008 minutes. That is
    // already past the 10 rung, hence 11.
    QTest::newRow("600.0005 s switches to minutes") << false << "0.00034722"
                                                    << "0.00694445"
                                                    << "Время, м" << 11.0 << 1.0 << 4 << 0.00034722 * 1440;
    // 599.99999616 s is 600 in single precision: no rung above it, the axis stays.
    QTest::newRow("single precision decides") << false << "0.00034722"
                                              << "0.0069444444"
                                              << "Время, с" << 10.0 << 0.5 << 3 << 0.00034722 * 86400;
    // Half a day is 720 minutes, too many for minutes, so the axis shows 12 hours under a maximum
    // of 13 and the first point lies at 6.
    QTest::newRow("0.5 day") << false << "0.25000000"
                             << "0.50000000"
                             << "Время, ч" << 13.0 << 1.0 << 4 << 6.0;
    QTest::newRow("1 day") << false << "0.25000000"
                           << "1.00000000"
                           << "Время, ч" << 26.0 << 2.0 << 4 << 6.0;
    // 25 days are exactly 600 hours, and 600 no longer fits, so the unit becomes days.
    QTest::newRow("25 days") << false << "0.25000000"
                             << "25.00000000"
                             << "Время, сут" << 26.0 << 2.0 << 4 << 0.25;
    QTest::newRow("100 days") << false << "0.25000000"
                              << "100.00000000"
                              << "Время, сут" << 110.0 << 10.0 << 4 << 0.25;
    // No rung lies above 600 days. The caption still changes to days, while maximum, step and
    // minor ticks stay at the values a new chart starts with.
    QTest::newRow("600 days after start-up") << false << "0.25000000"
                                             << "600.00000000"
                                             << "Время, сут" << 10.0 << 0.5 << 3 << 0.25;
    // The day drawn first left 26, 2 and 4 with a caption in hours. Only the caption follows the
    // new list here.
    QTest::newRow("600 days keeps the previous axis") << true << "0.25000000"
                                                      << "600.00000000"
                                                      << "Время, сут" << 26.0 << 2.0 << 4 << 0.25;
    QTest::newRow("1000 days keeps the previous axis") << true << "0.25000000"
                                                       << "1000.00000000"
                                                       << "Время, сут" << 26.0 << 2.0 << 4 << 0.25;
}

// Rebuilds a new chart, after a one-day list if the row asks for it, and checks that caption,
// scale and point positions all use the same unit.
void TestChart::timeAxis() {
    QFETCH(bool, fromPrevious);
    QFETCH(QString, firstTime);
    QFETCH(QString, lastTime);
    QFETCH(QString, caption);
    QFETCH(double, maximum);
    QFETCH(double, increment);
    QFETCH(int, minorTicks);
    QFETCH(double, firstX);

    ChartWidget chart;
    QCOMPARE(chart.BottomTitle(), QStringLiteral("Время, с"));
    if (fromPrevious) // one day: hours, 26, 2, 4
        RebuildChart({ResultsHeader, "1.00000000 1.000"}, chart);
    RebuildChart({ResultsHeader, firstTime + " 1.000", lastTime + " 2.000"}, chart);

    QCOMPARE(chart.BottomTitle(), caption);
    QCOMPARE(chart.BottomMaximum(), maximum);
    QCOMPARE(chart.BottomIncrement(), increment);
    QCOMPARE(chart.BottomMinorTickCount(), minorTicks);
    QCOMPARE(chart.Points().size(), 2u);
    // X is held in the unit of the caption, not in days. QCOMPARE allows doubles a tiny relative
    // difference, so the product in the data row need not match to the last bit.
    QCOMPARE(chart.Points()[0].X, firstX);
    QCOMPARE(chart.Points()[0].Y, 1.0);
}

// A rung fits when its maximum is strictly greater than the value, so a value equal to a maximum
// takes the next rung. Negative values take the first one.
void TestChart::rungs_data() {
    QTest::addColumn<float>("v");
    QTest::addColumn<double>("maximum"); // 0: no rung
    QTest::addColumn<double>("increment");
    QTest::addColumn<int>("minorTicks");

    QTest::newRow("negative") << -5.0f << 10.0 << 0.5 << 3;
    QTest::newRow("0") << 0.0f << 10.0 << 0.5 << 3;
    QTest::newRow("9.99") << 9.99f << 10.0 << 0.5 << 3;
    // 10 is not below 10, so the row expects 11; 9.99 above still gets 10.
    QTest::newRow("10 exactly takes the next") << 10.0f << 11.0 << 1.0 << 4;
    QTest::newRow("12.5") << 12.5f << 13.0 << 1.0 << 4;
    QTest::newRow("16") << 16.0f << 17.0 << 1.0 << 3;
    QTest::newRow("20") << 20.0f << 22.0 << 1.0 << 3;
    QTest::newRow("23.9") << 23.9f << 24.0 << 1.0 << 3;
    QTest::newRow("36") << 36.0f << 38.0 << 2.0 << 3;
    QTest::newRow("48") << 48.0f << 50.0 << 5.0 << 4;
    QTest::newRow("70") << 70.0f << 75.0 << 5.0 << 3;
    QTest::newRow("100") << 100.0f << 110.0 << 10.0 << 4;
    QTest::newRow("239") << 239.0f << 240.0 << 10.0 << 3;
    QTest::newRow("360") << 360.0f << 380.0 << 20.0 << 3;
    QTest::newRow("480") << 480.0f << 500.0 << 50.0 << 4;
    QTest::newRow("599.99") << 599.99f << 600.0 << 50.0 << 4;
    // 600 is the greatest maximum and is not above itself, so nothing fits.
    QTest::newRow("600") << 600.0f << 0.0 << 0.0 << 0;
    // NaN compares false with every number, so it must end with no rung rather than with the first
    // or the last.
    QTest::newRow("NaN") << std::nanf("") << 0.0 << 0.0 << 0;
}

// Checks the lookup and its effect on a chart together: a rung found must reach the axis
// unchanged, and no rung must leave the axis alone.
void TestChart::rungs() {
    QFETCH(float, v);
    QFETCH(double, maximum);
    QFETCH(double, increment);
    QFETCH(int, minorTicks);

    const std::optional<TimeAxisRung> rung = TimeAxisRungFor(v);
    ChartWidget chart;
    // The odd values have to be in place before the fit, otherwise an axis left alone would look
    // the same as one set to its starting values.
    SetPreviousAxis(chart);
    FitTimeAxis(v, chart);
    if (maximum == 0.0) {
        QVERIFY(!rung);
        QCOMPARE(chart.BottomMaximum(), 77.0);
        QCOMPARE(chart.BottomIncrement(), 7.0);
        QCOMPARE(chart.BottomMinorTickCount(), 9);
        return;
    }
    QVERIFY(rung);
    QCOMPARE(rung->Maximum, maximum);
    QCOMPARE(rung->Increment, increment);
    QCOMPARE(rung->MinorTickCount, minorTicks);
    QCOMPARE(chart.BottomMaximum(), maximum);
    QCOMPARE(chart.BottomIncrement(), increment);
    QCOMPARE(chart.BottomMinorTickCount(), minorTicks);
}

// Walks up the whole range and collects each new maximum. Steps of 0.25 are exact in binary, so
// the loop variable gathers no rounding error on its way from -1 to 599.75.
void TestChart::ladderHasSixtyThreeRungs() {
    QList<double> maximums;
    for (float v = -1.0f; v < 600.0f; v += 0.25f) {
        const auto rung = TimeAxisRungFor(v);
        // There is no gap below 600: each value tried has a rung.
        QVERIFY2(rung, qPrintable(QString::number(v)));
        QVERIFY(rung->Maximum > v);
        // Neighbouring values mostly share a rung, so only a change is recorded. A change must go
        // upwards, which also proves that no maximum is counted twice.
        if (maximums.isEmpty() || maximums.back() != rung->Maximum) {
            QVERIFY(maximums.isEmpty() || maximums.back() < rung->Maximum);
            maximums << rung->Maximum;
        }
    }
    QCOMPARE(maximums.size(), 63);
}

// The last line is read first and decides the axis: if it cannot be read, the chart ends up empty
// and the axis stays. Otherwise lines are plotted from the top until the first one that cannot be
// read.
void TestChart::parse_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QList<QPointF>>("points"); // X in seconds here: every case ends below 600 s
    QTest::addColumn<bool>("axisKept");

    // Seconds in a day, as the lists hold days and the expected X is in seconds.
    const double s = 86400;
    QTest::newRow("no lines") << QStringList{} << QList<QPointF>{} << true;
    QTest::newRow("header only") << QStringList{ResultsHeader} << QList<QPointF>{} << true;
    // A single blank after the voltage is tolerated, while the row below shows that a second one
    // makes the line unreadable.
    QTest::newRow("one trailing blank plots")
        << QStringList{ResultsHeader, "0.00100000 1.500 ", "0.00200000 2.500"}
        << QList<QPointF>{{0.001 * s, 1.5}, {0.002 * s, 2.5}} << false;
    QTest::newRow("two trailing blanks stop")
        << QStringList{ResultsHeader, "0.00100000 1.500", "0.00200000 2.500  ", "0.00300000 3.500"}
        << QList<QPointF>{{0.001 * s, 1.5}} << false;
    // The last line is readable and sets the axis, yet it is not plotted, because plotting ended
    // at the empty line.
    QTest::newRow("an empty line hides what follows")
        << QStringList{ResultsHeader, "0.00100000 1.500", "", "0.00300000 3.500"}
        << QList<QPointF>{{0.001 * s, 1.5}} << false;
    QTest::newRow("a bad data line keeps the points before it")
        << QStringList{ResultsHeader, "0.00100000 1.500", "0.00200000 x", "0.00300000 3.500"}
        << QList<QPointF>{{0.001 * s, 1.5}} << false;
    // One unreadable line at the end removes even the good points before it, since no unit can be
    // chosen.
    QTest::newRow("bad last line") << QStringList{ResultsHeader, "0.00100000 1.500", "text typed in"}
                                   << QList<QPointF>{} << true;
    QTest::newRow("empty last line") << QStringList{ResultsHeader, "0.00100000 1.500", ""} << QList<QPointF>{}
                                     << true;
    QTest::newRow("last line starting with a blank")
        << QStringList{ResultsHeader, "0.00100000 1.500", " 0.00200000 2.500"} << QList<QPointF>{} << true;
    // Points are sorted by time, not kept in list order. The last line need not hold the latest
    // time.
    QTest::newRow("unordered times are drawn in time order")
        << QStringList{ResultsHeader, "0.00300000 3.000", "0.00100000 1.000", "0.00200000 2.000"}
        << QList<QPointF>{{0.001 * s, 1.0}, {0.002 * s, 2.0}, {0.003 * s, 3.0}} << false;
    QTest::newRow("voltage after the last blank")
        << QStringList{ResultsHeader, "0.00100000 note 1.500"} << QList<QPointF>{{0.001 * s, 1.5}} << false;
    // Without a blank the time is all but the last character, the voltage the whole line.
    QTest::newRow("last line without a blank")
        << QStringList{ResultsHeader, "0.00100000 1.500", "0.002000005"}
        << QList<QPointF>{{0.001 * s, 1.5}, {0.002 * s, 0.002000005}} << false;
    // Read in full, the time would be about one part in 100,000 larger, far more than QCOMPARE
    // tolerates, so the row fails if the text is not cut.
    QTest::newRow("the time is its first ten characters")
        << QStringList{ResultsHeader, "0.0010000099 1.500"} << QList<QPointF>{{0.00100000 * s, 1.5}} << false;
}

// Rebuilds a chart that already has points and a marked axis, so that both leftover points and a
// wrongly changed axis show up.
void TestChart::parse() {
    QFETCH(QStringList, lines);
    QFETCH(QList<QPointF>, points);
    QFETCH(bool, axisKept);

    ChartWidget chart;
    RebuildChart({ResultsHeader, "0.00100000 9.000", "0.00200000 9.000"}, chart); // something to be removed
    // This has to come after the first rebuild, which sets an axis of its own and would overwrite
    // the marks.
    SetPreviousAxis(chart);
    RebuildChart(lines, chart);

    // The sizes are compared first because QCOMPARE leaves the test on a mismatch, which keeps the
    // indexing below within both lists.
    QCOMPARE(chart.Points().size(), static_cast<std::size_t>(points.size()));
    for (qsizetype i = 0; i < points.size(); ++i) {
        QCOMPARE(chart.Points()[i].X, points[i].x());
        QCOMPARE(chart.Points()[i].Y, points[i].y());
    }
    // Works in both directions: a kept axis must still show the mark, and a rebuilt one must not.
    QCOMPARE(chart.BottomTitle() == QStringLiteral("earlier"), axisKept);
    QCOMPARE(chart.BottomMaximum() == 77.0, axisKept);
}

// The decimal separator has to be the one of the station locale. The other one is not accepted as
// a substitute, in the time or in the voltage.
void TestChart::localeSeparator_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<int>("count");

    QTest::newRow("point, point") << Dot() << "0.25000000 12.125"
                                  << "0.50000000 12.000" << 2;
    QTest::newRow("comma, comma") << Comma() << "0,25000000 12,125"
                                  << "0,50000000 12,000" << 2;
    QTest::newRow("comma locale, point lines") << Comma() << "0.25000000 12.125"
                                               << "0.50000000 12.000" << 0;
    QTest::newRow("point locale, comma lines") << Dot() << "0,25000000 12,125"
                                               << "0,50000000 12,000" << 0;
    // The last line is fine here, but the point in the first voltage makes that line unreadable.
    // Plotting stops before anything is drawn, so the count is 0 and not 1.
    QTest::newRow("comma locale, a point in one voltage") << Comma() << "0,25000000 12.125"
                                                          << "0,50000000 12,000" << 0;
}

void TestChart::localeSeparator() {
    QFETCH(QLocale, locale);
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(int, count);

    // Replaces the locale from init(); it must be set before the rebuild, which parses with it.
    SetStationLocale(locale);
    ChartWidget chart;
    RebuildChart({ResultsHeader, first, last}, chart);
    QCOMPARE(chart.Points().size(), static_cast<std::size_t>(count));
    // Rows without points have nothing more to compare. With points, the last time of half a day
    // puts the axis in hours, so 0.25 day becomes 6.
    if (count == 2) {
        QCOMPARE(chart.BottomTitle(), QStringLiteral("Время, ч"));
        QCOMPARE(chart.Points()[0].X, 6.0);
        QCOMPARE(chart.Points()[0].Y, 12.125);
    }
}

// Points are ordered by X whatever the order of insertion, and each one keeps the colour it was
// created with.
void TestChart::pointsKeepTimeOrderAndTheirColours() {
    ChartWidget chart;
    // Colours are given as 0xBBGGRR, so this is red and the one set later is blue.
    chart.SetSeriesColor(0x0000FF);
    RebuildChart({ResultsHeader, "0.00200000 2.000", "0.00100000 1.000"}, chart);
    chart.SetSeriesColor(0xFF0000); // later points only
    // The list gave 86.4 s and 172.8 s, so 200 goes to the end.
    chart.AddPoint(200.0, 3.0, chart.SeriesColor());
    chart.AddPoint(86.4, 4.0, chart.SeriesColor()); // same X as the first: after it

    const auto& p = chart.Points();
    QCOMPARE(p.size(), 4u);
    QCOMPARE(p[0].Y, 1.0);
    QCOMPARE(p[0].Color, 0x0000FFu);
    QCOMPARE(p[1].Y, 4.0);
    QCOMPARE(p[1].Color, 0xFF0000u);
    QCOMPARE(p[2].Y, 2.0);
    QCOMPARE(p[2].Color, 0x0000FFu);
    QCOMPARE(p[3].Y, 3.0);

    // A time that is not a number could not be ordered and an infinite voltage could not be
    // scaled, so both points must be dropped.
    chart.AddPoint(NAN, 1.0, 0);
    chart.AddPoint(1.0, INFINITY, 0);
    QCOMPARE(p.size(), 4u);
}

// A record adds a line and the rebuilder only parses what is new; whatever happens to the list, the
// series colour or the points, the chart must end exactly as a rebuild of the whole list leaves it.
void TestChart::growingListEndsAsWholeRebuild() {
    // The chart and the rebuilder live through all the steps, because what the rebuilder remembers
    // from one call to the next is what is being tested.
    ChartWidget chart;
    ChartRebuilder rebuilder;
    QStringList lines;
    // Appending a line leaves the revision as it is. It has to go up when lines already in the
    // list change or the list is replaced, as the steps below do.
    std::uint64_t revision = 1;

    // Brings the long-lived chart up to date, builds a second chart from the whole list and
    // compares the two. The step name appears in the failure message.
    const auto check = [&](const char* step) {
        rebuilder.Rebuild(lines, revision, chart);
        ChartWidget whole;
        // A whole rebuild paints its points in the current series colour, so the reference chart
        // needs the same one.
        whole.SetSeriesColor(chart.SeriesColor());
        SetPreviousAxis(whole);
        RebuildChart(lines, whole);
        const auto& got = chart.Points();
        const auto& want = whole.Points();
        // Values are compared exactly, without the tolerance of QCOMPARE: parsing bit by bit must
        // do the same arithmetic as parsing everything.
        QVERIFY2(got.size() == want.size(), step);
        for (std::size_t i = 0; i < got.size(); ++i)
            QVERIFY2(got[i].X == want[i].X && got[i].Y == want[i].Y && got[i].Color == want[i].Color, step);
        // If the mark is still there, the list had no usable last line and set no axis. The
        // growing chart then keeps the axis of an earlier step, which the reference chart never
        // had, so there is nothing to compare.
        if (whole.BottomTitle() != QStringLiteral("earlier")) { // the whole rebuild set the axis
            QVERIFY2(chart.BottomTitle() == whole.BottomTitle(), step);
            QVERIFY2(chart.BottomMaximum() == whole.BottomMaximum(), step);
            QVERIFY2(chart.BottomIncrement() == whole.BottomIncrement(), step);
            QVERIFY2(chart.BottomMinorTickCount() == whole.BottomMinorTickCount(), step);
        }
    };
    const auto add = [&](const QString& line, const char* step) {
        lines.append(line);
        check(step);
    };

    check("empty list");
    add(ResultsHeader, "header only");
    add("0.00010000 2.000", "first record, seconds");
    add("0.00020000 1.990", "second record");
    add("0.00015000 1.995", "an earlier time goes in between");
    add("0.00020000 1.980", "an equal time keeps its order");
    // 0.008 day is 691.2 s, which no longer fits in seconds. The axis turns to minutes and the X
    // of the points already plotted has to be converted, although their lines did not change.
    add("0.00800000 1.900", "minutes: every point moves");
    // The points already plotted have the old colour. The next append has to repaint them too, as
    // a whole rebuild would.
    chart.SetSeriesColor(0x123456);
    add("0.00900000 1.890", "a new colour repaints the curve");
    add("0.00950000 1.88", "a record");
    // The number of lines stays the same, so the raised revision is what tells the rebuilder that
    // its parsed points are out of date.
    lines.back() = "0.00950000 1.880"; // the list changed in place: a new revision
    ++revision;
    check("a line replaced");
    add("text typed in", "a bad last line empties the chart");
    // The points before the typed text return. This line itself stays off the chart, because the
    // text above it still stops the plotting.
    add("0.01000000 1.870", "and a good one brings it back");
    add("0.01100000 x", "a bad line in the middle stops the plotting");
    add("0.01200000 1.860", "lines after it stay off the chart");
    // The last line still chooses the unit: half a day is 720 minutes, so the plotted points move
    // to hours although this line is not drawn.
    add("0.50000000 1.500", "even in another unit");
    // This point comes from no line of the list. The next rebuild has to notice it and start
    // again, since appending to these points would keep it.
    chart.AddPoint(1.0, 9.0, 0); // somebody else drew
    add("0.60000000 1.450", "points changed elsewhere");
    // The new list is shorter than the old one, so nothing parsed before may be reused.
    lines = QStringList{ResultsHeader, "0.00100000 2.000"};
    ++revision;
    check("a new list");
    add("0.00200000 1.990", "grows again");
}

// `decimals` is the most digits a label may have after the separator. Zeros at the end are
// dropped, together with a separator that would be left alone.
void TestChart::axisLabels_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("text");

    // Russian grouping uses U+00A0, which looks like an ordinary blank but does not compare equal
    // to one.
    const QString nbsp(QChar(0x00A0));
    QTest::newRow("point, grouping, one decimal") << Dot() << 1234.5 << 1 << "1,234.5";
    QTest::newRow("comma, grouping, one decimal") << Comma() << 1234.5 << 1 << "1" + nbsp + "234,5";
    QTest::newRow("whole number has no separator") << Comma() << 10.0 << 1 << "10";
    QTest::newRow("half") << Comma() << 0.5 << 1 << "0,5";
    QTest::newRow("two decimals") << Dot() << 12.35 << 2 << "12.35";
    QTest::newRow("trailing zero dropped") << Dot() << 12.3 << 2 << "12.3";
    // The sum is 0.30000000000000004 in binary arithmetic; rounding to two decimals has to hide
    // the tail.
    QTest::newRow("step arithmetic noise") << Dot() << 0.1 + 0.2 << 2 << "0.3";
    // Rounded to two decimals this is -0.00, and the label must lose the sign as well as the
    // zeros.
    QTest::newRow("no negative zero") << Dot() << -0.001 << 2 << "0";
    QTest::newRow("negative") << Comma() << -0.25 << 2 << "-0,25";
}

void TestChart::axisLabels() {
    QFETCH(QLocale, locale);
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(QString, text);
    SetStationLocale(locale);
    QCOMPARE(FormatAxisValue(value, decimals), text);
}

// Besides an ordinary range, the rows cover ranges of zero width, one narrower than the smallest
// step, one below zero and one where doubles are coarse.
void TestChart::verticalScale_data() {
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");

    QTest::newRow("a discharge") << 11.8 << 12.6;
    QTest::newRow("flat") << 3.142 << 3.142;
    // The range is 0.001 and the smallest step allowed is 0.01, so the scale must become wider
    // than the data asks for.
    QTest::newRow("one millivolt") << 3.141 << 3.142;
    QTest::newRow("zero to a kilovolt") << 0.0 << 1000.0;
    QTest::newRow("negative") << -2.0 << -1.5;
    // Neighbouring doubles are 16 apart near 1e17, so adding a step of 0.01 would change nothing
    // and leave the scale without any height.
    QTest::newRow("huge flat") << 1e17 << 1e17;
}

void TestChart::verticalScale() {
    QFETCH(double, low);
    QFETCH(double, high);
    const double pixels = 380;
    const double spacing = 26;
    // The last two arguments are the pixels kept free at either end and the smallest step; the
    // checks below hold the result to both.
    const AxisScale scale = FitAutoScale(low, high, pixels, spacing, 3, 0.01);

    QVERIFY(scale.Minimum < low);
    QVERIFY(scale.Maximum > high);
    // The factor allows for rounding in a step that is meant to be exactly 0.01.
    QVERIFY(scale.Increment >= 0.01 * (1 - 1e-12));
    // Labels stand at multiples of the step. A scale from 11.75 to 12.65 in steps of 0.1 has them
    // from 118 to 126 tenths, which is 126 - 118 + 1 = 9. The 1e-9 keeps a multiple that lies
    // right on an end from being lost to rounding.
    const double labels = std::floor(scale.Maximum / scale.Increment + 1e-9) -
                          std::ceil(scale.Minimum / scale.Increment - 1e-9) + 1;
    QVERIFY2(labels >= 2, qPrintable(QString::number(labels)));
    // 380 / 26 + 2 is 16.6, so at most 16 labels pass.
    QVERIFY2(labels <= pixels / spacing + 2, qPrintable(QString::number(labels)));
    // The data does not touch the ends: room for the markers.
    const double pixel = (scale.Maximum - scale.Minimum) / pixels;
    // Slightly less than the 3 pixels asked for, again to allow for rounding.
    QVERIFY(low - scale.Minimum >= 2.9 * pixel);
    QVERIFY(scale.Maximum - high >= 2.9 * pixel);
}

void TestChart::crowdedBottomLabelsSpread() {
    // 10 / 0.5 makes 20 steps of 25 pixels each, wider than the 20 needed, so the step stays.
    QCOMPARE(SpreadIncrement(0.5, 10, 500, 20), 0.5);
    // Steps of 20 would be 500 / 24 = 20.8 pixels apart, less than 26; steps of 40 give 41.7.
    QCOMPARE(SpreadIncrement(20, 480, 500, 26), 40.0);
    // The step may have to grow by many sizes at once: 50,000 would still give only 25 pixels,
    // while 100,000 gives 50.
    QCOMPARE(SpreadIncrement(1, 1e6, 500, 30), 100000.0);
}

void TestChart::denseSeriesKeepsItsExtremes_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("zoomed");
    QTest::newRow("fitted view") << 20000 << false;
    // A fifth of the points in the window, still dozens a column.
    QTest::newRow("zoomed view") << 200000 << true;
}

// Draws a flat series with one spike and looks for both in the pixels, in the fitted view and in a
// zoomed one.
void TestChart::denseSeriesKeepsItsExtremes() {
    // Far more points than columns: one spike among flat points must still reach the top.
    QFETCH(int, count);
    QFETCH(bool, zoomed);
    ChartWidget chart;
    chart.resize(585, 425);
    // Markers and grid would cover or interrupt the curve, so markers are switched off and the
    // grid gets the background colour.
    chart.SetPointerVisible(false);
    chart.SetBackColor(0x000000);
    for (int i = 0; i < 6; ++i)
        chart.SetGridColor(ChartWidget::GridPen(i), 0x000000);
    // The spike lies near X 5.17 for 20,000 points and 5.02 for 200,000, inside the zoomed window
    // from 4 to 6 in either case.
    const int spike = count / 2 + 345;
    std::vector<ChartWidget::Point> points;
    for (int i = 0; i < count; ++i)
        points.push_back({10.0 * i / count, i == spike ? 2.0 : 1.0, 0x00FF00});
    chart.SetPoints(std::move(points));
    if (zoomed) chart.ShowTime({4.0, 6.0});
    const QRect plot = chart.PlotArea();
    QVERIFY((zoomed ? count / 5 : count) > 4 * plot.width()); // the envelope draws them
    const QImage image = Render(chart);
    const QRgb green = qRgb(0, 255, 0);

    // Finds the topmost green row. Starting from the bottom means that a plot without green fails
    // the comparison below.
    int spikeTop = plot.bottom();
    for (int x = plot.left(); x <= plot.right(); ++x)
        for (int y = plot.top(); y <= plot.bottom(); ++y)
            if (image.pixel(x, y) == green) spikeTop = std::min(spikeTop, y);
    const AxisScale scale = chart.VerticalScale();
    // The scale minimum lies on the bottom row and the maximum on the top row, height - 1 rows
    // higher. Dividing by the height instead would shift the result by up to a pixel.
    const double expectedTop =
        plot.bottom() - (2.0 - scale.Minimum) / (scale.Maximum - scale.Minimum) * (plot.height() - 1);
    QVERIFY2(std::abs(spikeTop - expectedTop) <= 1.0,
             qPrintable(QString("%1 %2").arg(spikeTop).arg(expectedTop)));
    // And the flat part is a continuous line across the plot.
    const int flatY =
        qRound(plot.bottom() - (1.0 - scale.Minimum) / (scale.Maximum - scale.Minimum) * (plot.height() - 1));
    // The spike's own column counts too, because its line starts from the flat level.
    for (int x = plot.left() + 1; x < plot.right() - 1; ++x)
        QVERIFY2(image.pixel(x, flatY) == green, qPrintable(QString::number(x)));
}

void TestChart::seriesStaysInsidePlottingArea() {
    ChartWidget chart;
    chart.resize(585, 425);
    chart.SetBackColor(0x000000);
    chart.SetPointerPenColor(0x0000FF);
    // Points beyond the axis maximum (and before 0) fall outside; the segments towards them are cut.
    chart.AddPoint(-1e9, 1.0, 0x00FF00);
    // The only point within the visible time. Both segments of the curve meet here, halfway along
    // the starting axis of 10.
    chart.AddPoint(5.0, 1.5, 0x00FF00);
    chart.AddPoint(1e9, 2.0, 0x00FF00);
    const QRect plot = chart.PlotArea();
    const QImage image = Render(chart);
    // Neither the green curve nor the red markers may leave the plot, although two of the points
    // lie far beyond it.
    QCOMPARE(CountColor(image, plot, qRgb(0, 255, 0), false), 0);
    QCOMPARE(CountColor(image, plot, qRgb(255, 0, 0), false), 0);
    QVERIFY(CountColor(image, plot, qRgb(0, 255, 0)) > plot.width() / 2);
    // Seen from the middle, both segments are almost flat: the far points are a billion away.
    const int middle = plot.center().y();
    QVERIFY(std::abs(middle - plot.top()) > 10);
    int rows = 0;
    for (int y = plot.top(); y <= plot.bottom(); ++y)
        rows += image.pixel(plot.left() + 2, y) == qRgb(0, 255, 0) ||
                image.pixel(plot.right() - 2, y) == qRgb(0, 255, 0);
    // Pulling the far points to the plot's edge instead of cutting the segments would tilt the
    // line, and the columns near the two edges would then hold green in rows far apart.
    QVERIFY2(rows <= 3, qPrintable(QString::number(rows)));
}

// The end voltage below every reading is still on the chart, and the fitted curve with its band runs on
// past the last reading to the axis's end; without a projection nothing of it is drawn.
void TestChart::projectionDrawnPastTheLastReading() {
    ChartWidget chart;
    chart.resize(585, 425);
    chart.SetBackColor(0x000000);
    chart.SetPointerVisible(false);
    // Two minutes of readings falling from 2.0 to 1.8 V; the axis runs to 130 s.
    QStringList lines{ResultsHeader};
    // Thirteen readings, one every 10 s, written as days with eight decimals like a real results
    // list.
    for (int k = 0; k <= 12; ++k)
        lines << QStringLiteral("%1 %2")
                     .arg(k * 10.0 / SecondsPerDay, 0, 'f', 8)
                     .arg(2.0 - k * 0.2 / 12, 0, 'f', 3);
    RebuildChart(lines, chart);
    const double lastDays = 120.0 / SecondsPerDay;
    // The curve and its band, shaded over the black background: warm, no blue.
    const auto orange = [](QRgb c) {
        return qRed(c) > 40 && qGreen(c) > 20 && qBlue(c) < 40 && qRed(c) >= qGreen(c);
    };
    const auto reddish = [](QRgb c) { return qRed(c) > 120 && qGreen(c) < 110 && qBlue(c) < 110; };
    // Counts how many pixels of one plot column pass the colour test.
    const auto columnHas = [](const QImage& image, const QRect& plot, int x, const auto& test) {
        int n = 0;
        for (int y = plot.top(); y <= plot.bottom(); ++y)
            n += test(image.pixel(x, y));
        return n;
    };
    QImage image = Render(chart);
    QRect plot = chart.PlotArea();
    // The right end of the axis lies past the last reading, so this column must be empty until
    // there is a projection.
    QCOMPARE(columnHas(image, plot, plot.right() - 3, orange), 0);
    // The readings end at 1.8 V, so 1.5 V is off the scale for now. This makes the later check
    // prove that the projection widened it.
    QVERIFY(chart.VerticalScale().Minimum > 1.5);

    ChartProjection projection;
    projection.EndVolts = 1.5;
    // The curve runs from 0 to 144 s, 1.2 times the time measured, and continues the readings'
    // slope down to 1.76 V with a band of 0.02 V on both sides.
    for (int k = 0; k <= 40; ++k) {
        const double days = lastDays * 1.2 * k / 40;
        const double volts = 2.0 - days * SecondsPerDay * 0.2 / 120;
        projection.Curve.push_back({days, volts, volts - 0.02, volts + 0.02});
    }
    chart.SetProjection(projection);
    image = Render(chart);
    // The plot area and parameters are read again because the projection changes the vertical
    // scale and may change the room for its labels.
    plot = chart.PlotArea();
    const ChartPaintParams params = chart.PaintParams();
    QVERIFY(params.Vertical.Minimum <= 1.5);
    // The band past the last reading, where no reading is.
    const int lastX = RoundPixel(params.XToPixel(lastDays * SecondsPerDay));
    QVERIFY(lastX + 10 < plot.right());
    // One column just past the last reading and one halfway to the edge, so a band that breaks off
    // early is noticed.
    for (const int x : {lastX + 5, (lastX + plot.right()) / 2})
        QVERIFY2(columnHas(image, plot, x, orange) >= 5, qPrintable(QString::number(x)));
    // The end voltage across the plot.
    const int endY = RoundPixel(params.YToPixel(1.5));
    int marked = 0;
    // The line may fall on the row next to the calculated one, so three rows are looked at and a
    // column counts once. A third of the width is enough, which leaves room for a dashed line.
    for (int x = plot.left(); x <= plot.right(); ++x)
        marked += reddish(image.pixel(x, endY - 1)) || reddish(image.pixel(x, endY)) ||
                  reddish(image.pixel(x, endY + 1));
    QVERIFY2(marked > plot.width() / 3, qPrintable(QString::number(marked)));

    // "Показать прогноз": from the first reading to the curve's end, past the fitted axis.
    chart.ShowProjection();
    QVERIFY(chart.VisibleTime().From <= 0.0 + 1e-9);
    // The curve ends at 144 s but the fitted axis at 130 s, so the view has to reach beyond the
    // axis maximum.
    QVERIFY2(chart.VisibleTime().To >= lastDays * 1.2 * SecondsPerDay - 1e-6,
             qPrintable(QString::number(chart.VisibleTime().To)));
    // lastX was calculated in the fitted view, so that view has to be back before the column is
    // used again.
    chart.ShowFittedView();

    chart.SetProjection({});
    image = Render(chart);
    QCOMPARE(columnHas(image, chart.PlotArea(), lastX + 5, orange), 0);
}

// Checks each colour setting by counting its pixels, first with markers, then without them, then
// with another background and grid.
void TestChart::markersFollowPointerSettings() {
    ChartWidget chart;
    chart.resize(585, 425);
    chart.SetBackColor(0x000000);
    chart.SetPointerPenColor(0x0000FF);   // red
    chart.SetPointerBrushColor(0xFF0000); // blue
    RebuildChart({ResultsHeader, "0.00010000 1.000", "0.00020000 1.500", "0.00030000 1.200"}, chart);
    const QRect plot = chart.PlotArea();
    QImage image = Render(chart);
    // Three markers with at least eight pixels of outline and one of filling each, as in a square
    // of 3 by 3.
    QVERIFY(CountColor(image, plot, qRgb(255, 0, 0)) >= 3 * 8);
    QVERIFY(CountColor(image, plot, qRgb(0, 0, 255)) >= 3);
    QVERIFY(CountColor(image, plot, qRgb(0, 255, 0)) > 0); // the line, in the creation colour

    chart.SetPointerVisible(false);
    image = Render(chart);
    QCOMPARE(CountColor(image, plot, qRgb(255, 0, 0)), 0);
    QCOMPARE(CountColor(image, plot, qRgb(0, 0, 255)), 0);

    // The background and the grid take their colours.
    chart.SetBackColor(0x123456);
    for (int i = 0; i < 6; ++i)
        chart.SetGridColor(ChartWidget::GridPen(i), 0x654321);
    image = Render(chart);
    // The lowest byte is red, so 0x123456 appears as red 0x56, green 0x34, blue 0x12.
    QVERIFY(CountColor(image, plot, qRgb(0x56, 0x34, 0x12)) > plot.width() * plot.height() / 4);
    QVERIFY(CountColor(image, plot, qRgb(0x21, 0x43, 0x65)) > plot.width() * 2);
}

// Without noise the curve is thin and neighbouring points share pixels; with it the points of a
// column spread over much of the height.
void TestChart::denseMarkersMarkEveryPoint_data() {
    QTest::addColumn<double>("noise");
    QTest::newRow("smooth curve") << 0.0;
    QTest::newRow("every column a band") << 0.5;
}

void TestChart::denseMarkersMarkEveryPoint() {
    // Far more points than columns: markers are drawn once per pixel, yet every point's pixel has one.
    QFETCH(double, noise);
    ChartWidget chart;
    chart.resize(585, 425);
    chart.SetBackColor(0x000000);
    // A black grid cannot be mistaken for a marker.
    for (int i = 0; i < 6; ++i)
        chart.SetGridColor(ChartWidget::GridPen(i), 0x000000);
    chart.SetPointerPenColor(0x0000FF);   // red
    chart.SetPointerBrushColor(0xFF0000); // blue
    const int count = 20000;
    for (int i = 0; i < count; ++i)
        chart.AddPoint(10.0 * i / count,
                       1.0 + 0.3 * std::exp(-5.0 * i / count) + noise * std::sin(i * 12.9898), 0x00FF00);
    const QRect plot = chart.PlotArea();
    QVERIFY(count > 4 * plot.width());
    const QImage image = Render(chart);
    const AxisScale scale = chart.VerticalScale();
    int unmarked = 0;
    for (const ChartWidget::Point& p : chart.Points()) {
        // Repeats the chart's own mapping, with the first and last pixel of the plot as the ends
        // of the axis. It has to round the same way, because a pixel next to the marker does not
        // count.
        const int x = qRound(plot.left() + p.X / chart.BottomMaximum() * (plot.width() - 1));
        const int y = qRound(plot.bottom() -
                             (p.Y - scale.Minimum) / (scale.Maximum - scale.Minimum) * (plot.height() - 1));
        const QRgb at = image.pixel(x, y);
        // Markers overlap, so a point's pixel may show its own filling or the outline of a
        // neighbour; either proves that it is marked.
        if (at != qRgb(255, 0, 0) && at != qRgb(0, 0, 255)) ++unmarked;
    }
    QCOMPARE(unmarked, 0);
}

namespace {

// `count` points of a noisy discharge over ten axis units.
std::vector<ChartWidget::Point> NoisyPoints(int count) {
    // The sine gives scatter that is the same on each run, so two calls with the same count return
    // equal points. X runs from 10 / count up to 10, and a count of 0 gives an empty list.
    std::vector<ChartWidget::Point> points;
    for (int i = 0; i < count; ++i)
        points.push_back(
            {10.0 * (i + 1) / count, 12.6 - 0.5 * i / count + 0.05 * std::sin(i * 12.9898), 0x00FF00});
    return points;
}

} // namespace

void TestChart::paintFunctionDrawsThePicture_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("markers");
    QTest::addColumn<double>("from"); // both 0: the fitted view
    QTest::addColumn<double>("to");
    QTest::newRow("empty") << 0 << true << 0.0 << 0.0;
    QTest::newRow("one point") << 1 << true << 0.0 << 0.0;
    QTest::newRow("10^4 noisy points with markers") << 10000 << true << 0.0 << 0.0;
    QTest::newRow("10^4 noisy points without markers") << 10000 << false << 0.0 << 0.0;
    // 1,000 points per unit put 4,000 in this window, several for each pixel column.
    QTest::newRow("zoomed into the envelope") << 10000 << true << 2.0 << 6.0;
    // Only about 50 points fall in the window, fewer than there are columns, so they are joined
    // one by one.
    QTest::newRow("zoomed to single segments") << 10000 << true << 4.0 << 4.05;
}

// The drawing a report or an overview makes from the chart's parts, without the widget, is the
// widget's picture pixel for pixel.
void TestChart::paintFunctionDrawsThePicture() {
    QFETCH(int, count);
    QFETCH(bool, markers);
    QFETCH(double, from);
    QFETCH(double, to);
    ChartWidget chart;
    chart.resize(585, 425);
    chart.SetBackColor(0x202020);
    chart.SetPointerVisible(markers);
    chart.SetPointerPenColor(0x0000FF);
    chart.SetPointerBrushColor(0xFF0000);
    chart.SetBottomTitle(QStringLiteral("Время, ч"));
    chart.SetUnitsPerDay(24.0);
    chart.SetPoints(NoisyPoints(count));
    // Rows with 0 and 0 skip this and keep the fitted view.
    if (to > from) chart.ShowTime({from, to});
    const QImage picture = chart.Picture().convertToFormat(QImage::Format_RGB32);

    // Series and view are built separately from the same input; only axis and style come from the
    // widget, so the widget's own series is not what gets painted.
    ChartSeries series;
    series.Set(NoisyPoints(count));
    ChartView view;
    if (to > from) view.ShowTime({from, to}, series, chart.Axis());
    QImage painted(chart.size(), QImage::Format_RGB32);
    // Magenta is used nowhere in the chart, so a pixel that PaintChart leaves out makes the images
    // differ.
    painted.fill(Qt::magenta);
    QPainter painter(&painted);
    PaintChart(painter, ChartPaintParams::For(painted.size(), series, chart.Axis(), view, chart.Style()));
    painter.end();
    QCOMPARE(painted, picture);
}

// Rows without `room` only have to be painted over completely, since no plot with labels fits in
// them.
void TestChart::paintsAtOtherSizes_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("room"); // for the plotting area and its labels
    QTest::newRow("thumbnail") << QSize(200, 120) << true;
    QTest::newRow("report page") << QSize(1600, 1000) << true;
    QTest::newRow("wide strip") << QSize(1200, 90) << true;
    QTest::newRow("smaller than the labels") << QSize(30, 20) << false;
    QTest::newRow("one pixel") << QSize(1, 1) << false;
}

void TestChart::paintsAtOtherSizes() {
    QFETCH(QSize, size);
    QFETCH(bool, room);
    ChartWidget chart;
    chart.resize(585, 425);
    chart.SetBackColor(0x000000);
    chart.SetPointerVisible(false);
    chart.SetPoints(NoisyPoints(10000));
    chart.ShowTime({1.0, 9.0});

    // Asks for the layout at another size while the widget stays at 585 by 425.
    const ChartPaintParams params = chart.PaintParams(size);
    QCOMPARE(params.Size, size);
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    PaintChart(painter, params);
    painter.end();
    // The panel covers the whole image, whatever its size.
    QCOMPARE(CountColor(image, image.rect(), qRgb(255, 0, 255)), 0);
    if (!room) return;
    // The plot needs at least two free pixels on each side within the image.
    QVERIFY(image.rect().contains(params.Plot.adjusted(-2, -2, 2, 2)));
    QCOMPARE(params.Window, (TimeWindow{1.0, 9.0}));
    // The curve is inside the plotting area and nowhere else; the widget's own size is untouched.
    const QRgb green = qRgb(0, 255, 0);
    QVERIFY(CountColor(image, params.Plot, green) >= params.Plot.width() / 2);
    QCOMPARE(CountColor(image, params.Plot, green, false), 0);
    // Layout for another size must not have changed the widget's own plot.
    QCOMPARE(chart.PlotArea(), chart.PaintParams(QSize(585, 425)).Plot);

    // The same drawing onto a PDF page, as a report would place it.
    QBuffer pdf;
    pdf.open(QIODevice::WriteOnly);
    QPdfWriter writer(&pdf);
    // Set before the painter begins and before width() is read, because the width in device pixels
    // depends on the resolution.
    writer.setResolution(300);
    QVERIFY(painter.begin(&writer));
    // Both directions use the factor from the width, which keeps the proportions.
    painter.scale(writer.width() / double(size.width()), writer.width() / double(size.width()));
    PaintChart(painter, params);
    // Ending the painter completes the document, so the buffer is read only afterwards.
    QVERIFY(painter.end());
    QVERIFY(pdf.data().startsWith("%PDF"));
}

// The extension chooses the format without regard to case; a missing or unknown one gives BMP.
void TestChart::pictureIsTheChartAsShown_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("format"); // as the image readers name it
    QTest::addColumn<bool>("zoomed");
    QTest::newRow("bmp") << "chart.bmp" << QByteArray("bmp") << false;
    QTest::newRow("png") << "chart.png" << QByteArray("png") << false;
    QTest::newRow("PNG in capitals") << "chart.PNG" << QByteArray("png") << false;
    QTest::newRow("svg") << "chart.svg" << QByteArray("svg") << false;
    QTest::newRow("no extension: bmp") << "chart" << QByteArray("bmp") << false;
    QTest::newRow("another extension: bmp") << "chart.jpg" << QByteArray("bmp") << false;
    QTest::newRow("png of a zoomed view") << "zoomed.png" << QByteArray("png") << true;
    QTest::newRow("svg of a zoomed view") << "zoomed.svg" << QByteArray("svg") << true;
}

void TestChart::pictureIsTheChartAsShown() {
    QFETCH(QString, name);
    QFETCH(QByteArray, format);
    QFETCH(bool, zoomed);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(name);
    {
        // The block closes the file before the save, which has to replace it.
        QFile old(path); // an earlier file of that name is replaced without a question
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old content");
    }
    ChartWidget chart;
    chart.resize(585, 425);
    chart.SetBackColor(0x00FFFF);
    RebuildChart({ResultsHeader, "0.00010000 1.000", "0.00020000 1.500", "0.00030000 1.200"}, chart);
    // The readings lie at 8.64, 17.28 and 25.92 s, so the window cuts the curve on both sides.
    if (zoomed) chart.ShowTime({10.0, 20.0});

    if (format == "svg" && !SvgPicturesAvailable()) {
        // A build without SVG fails the save and leaves the earlier file as it was.
        QVERIFY(!SaveChartPicture(chart, path));
        QFile old(path);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("old content"));
        return;
    }
    QVERIFY(SaveChartPicture(chart, path));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{name}); // no temporary left behind
    if (format == "svg") {
        // Drawn again into pixels, it is the chart: the background of the plotting area in the middle.
        QSize size;
        QImage image(585, 425, QImage::Format_RGB32);
        image.fill(Qt::white);
        QVERIFY(DrawSvgFile(path, image, size));
        QCOMPARE(size, QSize(585, 425));
        const QRect plot = chart.PlotArea();
        // 0x00FFFF is yellow in 0xBBGGRR order. Counting the background avoids comparing edges
        // that the two renderers smooth differently.
        QVERIFY(CountColor(image, plot, qRgb(0xFF, 0xFF, 0x00)) > plot.width() * plot.height() / 2);
        return;
    }
    QImageReader reader(path);
    QCOMPARE(reader.format(), format); // read from the content, not the name
    QCOMPARE(reader.size(), QSize(585, 425));
    const QImage picture = reader.read();
    // BMP and PNG lose nothing, so the file must equal the widget pixel for pixel.
    QCOMPARE(picture.convertToFormat(QImage::Format_RGB32), Render(chart));
}

void TestChart::failedPictureSaveReportsFalse_data() {
    QTest::addColumn<QString>("extension");
    QTest::newRow("bmp") << "bmp";
    QTest::newRow("png") << "png";
    QTest::newRow("svg") << "svg";
}

void TestChart::failedPictureSaveReportsFalse() {
    QFETCH(QString, extension);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ChartWidget chart;
    chart.resize(585, 425);
    // The folder does not exist, and the save must not create it, as the listing below confirms.
    QVERIFY(!SaveChartPicture(chart, dir.filePath("missing/chart." + extension)));
    QVERIFY(!SaveChartPicture(chart, dir.path())); // a folder, not a file
    QVERIFY(!SaveChartPicture(chart, QString()));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), QStringList{});

    // A read-only picture stays as it was, even for a user whom permissions do not stop.
    const QString readOnly = dir.filePath("kept." + extension);
    {
        QFile file(readOnly);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("kept");
    }
    // The file was closed at the end of the block above, so its content is complete before it
    // becomes read-only.
    QVERIFY(QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    QVERIFY(!SaveChartPicture(chart, readOnly));
    QFile file(readOnly);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("kept"));
}

// The macro supplies main() with an application object, which widgets need. The moc file follows
// because the class with Q_OBJECT is declared in this source file.
QTEST_MAIN(TestChart)
#include "test_chart.moc"

// The dotted grid lines of the SVG picture, drawn by another program (rsvg-convert), are as dotted as
// those of the PNG: a square line cap would close the gaps of the SVG's dashes and draw them solid.
void TestChart::svgGridIsDottedAsThePng() {
    if (!PictureDialogFilter().contains(QStringLiteral("*.svg"))) QSKIP("this build writes no SVG pictures");
    if (QStandardPaths::findExecutable(QStringLiteral("rsvg-convert")).isEmpty())
        QSKIP("rsvg-convert is missing (scripts/install-deps.sh installs it)");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ChartWidget chart;
    chart.resize(585, 425);
    chart.SetBackColor(0x000000);
    // The grid in pure red, the curve far from it: each pixel of a grid row is grid or background.
    for (int pen = 0; pen < 6; ++pen)
        chart.SetGridColor(ChartWidget::GridPen(pen), 0x0000FF);
    chart.SetSeriesColor(0x00FF00);
    // Equal voltages give a flat curve that touches few rows.
    RebuildChart({ResultsHeader, "0.00010000 1.000", "0.00060000 1.000"}, chart);
    const QString png = dir.filePath(QStringLiteral("chart.png"));
    const QString svg = dir.filePath(QStringLiteral("chart.svg"));
    const QString rendered = dir.filePath(QStringLiteral("rendered.png"));
    QVERIFY(SaveChartPicture(chart, png));
    QVERIFY(SaveChartPicture(chart, svg));
    QProcess rsvg;
    rsvg.start(QStringLiteral("rsvg-convert"), {QStringLiteral("-o"), rendered, svg});
    // False if the program did not start or is still running after 30 seconds; the exit code means
    // something only after this.
    QVERIFY(rsvg.waitForFinished(30000));
    QCOMPARE(rsvg.exitCode(), 0);
    const QImage raster(png);
    const QImage vector = QImage(rendered).convertToFormat(QImage::Format_RGB32);
    // Rows are compared by number below, so both pictures must have the same size.
    QCOMPARE(vector.size(), raster.size());

    // The rows of the plot where the PNG has a dotted line: red in about every other pixel.
    const QRect plot = chart.PlotArea();
    // Share of red pixels in a row, without the two columns at either edge, which leaves width - 4
    // columns. The limits also accept red darkened by smoothing.
    const auto redShare = [&](const QImage& image, int y) {
        int red = 0;
        for (int x = plot.left() + 2; x <= plot.right() - 2; ++x) {
            const QColor c = image.pixelColor(x, y);
            red += c.red() > 60 && c.green() < 60 ? 1 : 0;
        }
        return double(red) / (plot.width() - 4);
    };
    int dottedRows = 0;
    for (int y = plot.top() + 1; y < plot.bottom(); ++y) {
        const double share = redShare(raster, y);
        // An empty row gives about 0 and a solid line about 1; only rows near one half are dotted
        // and worth comparing.
        if (share < 0.3 || share > 0.7) continue;
        ++dottedRows;
        // Anti-aliasing may blur a row of the SVG's over two; what it must not do is close the gaps.
        const double vectorShare =
            std::max(redShare(vector, y), std::max(redShare(vector, y - 1), redShare(vector, y + 1)));
        // Closed gaps would bring the share close to 1 and a missing line close to 0. The limits
        // are wider than for the PNG because smoothing shifts the share.
        QVERIFY2(vectorShare > 0.2 && vectorShare < 0.8,
                 qPrintable(QStringLiteral("row %1: PNG %2, SVG %3").arg(y).arg(share).arg(vectorShare)));
    }
    // Without this the test would pass when no dotted row was found and nothing was compared.
    QVERIFY2(dottedRows >= 3, qPrintable(QString::number(dottedRows)));
}
