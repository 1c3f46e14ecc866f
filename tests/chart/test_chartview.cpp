// Looking closer at the chart: the time window's arithmetic (zoom, pan, limits, labels), the cursor's
// texts and placement, and the real widget offscreen under wheel, drag, double click, hover and its
// context menu.
#include "chart/chartwidget.h"
#include "chart/cursortext.h"
#include "chart/rebuild.h"
#include "chart/timewindow.h"
#include "platform/numtext.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include <cmath>

namespace {

const QString ResultsHeader = QStringLiteral("Время,сут.   U,В");

QImage Render(ChartWidget& chart) {
    return chart.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

void SendMouse(ChartWidget& chart, QEvent::Type type, QPointF at, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, chart.mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&chart, &event);
}

void Hover(ChartWidget& chart, QPointF at) {
    SendMouse(chart, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
}

void Wheel(ChartWidget& chart, QPointF at, int angle) {
    QWheelEvent event(at, chart.mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&chart, &event);
}

// A test that began at 60 days of instrument clock and ran five days: readings every half day.
QStringList LateTest() {
    QStringList lines{ResultsHeader};
    for (int k = 0; k <= 10; ++k)
        lines << FormatFixed(60.0 + 0.5 * k, 15, 8) + u' ' + FormatFixed(12.6 - 0.05 * k, 10, 3);
    return lines;
}

// A chart at the window's size holding `lines`.
void Fill(ChartWidget& chart, const QStringList& lines) {
    chart.resize(585, 425);
    RebuildChart(lines, chart);
}

bool Near(double a, double b, double tolerance) {
    return std::abs(a - b) <= tolerance;
}

} // namespace

class TestChartView : public QObject {
    Q_OBJECT
private slots:
    void init() { SetStationLocale(QLocale(QLocale::Russian, QLocale::Russia)); }

    void zoomKeepsTheTimeAtItsPlace_data();
    void zoomKeepsTheTimeAtItsPlace();
    void windowLimits();
    void ticks_data();
    void ticks();
    void cursorLines_data();
    void cursorLines();
    void cursorBoxStaysInside_data();
    void cursorBoxStaysInside();

    void wheelZoomsAboutTheMouse_data();
    void wheelZoomsAboutTheMouse();
    void dragPans();
    void doubleClickReturnsToTheFittedView();
    void nearestReading_data();
    void nearestReading();
    void hoverShowsTheReadingInsideThePlot();
    void contextMenu();
    void openingView();
    void calendarLineInTheWindowsFormat();
    void newReadingsKeepTheOperatorsWindow();
    void zoomedAxisLabelsAreTheWindows();
};

void TestChartView::zoomKeepsTheTimeAtItsPlace_data() {
    QTest::addColumn<double>("at");
    QTest::addColumn<double>("factor");
    QTest::newRow("in, middle") << 50.0 << 2.0;
    QTest::newRow("in, near the start") << 1.0 << 1.25;
    QTest::newRow("out, near the end") << 99.0 << 0.8;
    QTest::newRow("far in") << 37.3 << 1e4;
}

void TestChartView::zoomKeepsTheTimeAtItsPlace() {
    QFETCH(double, at);
    QFETCH(double, factor);
    const TimeWindowLimits limits{1e-3, 1e4, 0.0, 100.0};
    const TimeWindow before{0.0, 100.0};
    const TimeWindow after = ZoomAbout(before, at, factor, limits);
    QVERIFY(Near(after.Span(), 100.0 / factor, 1e-9));
    // The same share of the window lies before `at`: it stays under the mouse.
    QVERIFY(Near((at - after.From) / after.Span(), (at - before.From) / before.Span(), 1e-9));
}

void TestChartView::windowLimits() {
    const TimeWindowLimits limits{1.0, 1000.0, 0.0, 100.0};
    // Zoomed in past the narrowest window: the narrowest, still about the mouse.
    TimeWindow w = ZoomAbout({0.0, 100.0}, 30.0, 1e6, limits);
    QVERIFY(Near(w.Span(), 1.0, 1e-12));
    QVERIFY(Near(w.From, 29.7, 1e-9));
    // Out past the widest.
    QVERIFY(Near(ZoomAbout({0.0, 100.0}, 50.0, 1e-6, limits).Span(), 1000.0, 1e-9));
    // Panned far away, the window's middle stays over the readings.
    w = Pan({0.0, 10.0}, 1e6, limits);
    QCOMPARE(w, (TimeWindow{95.0, 105.0}));
    w = Pan({0.0, 10.0}, -1e6, limits);
    QCOMPARE(w, (TimeWindow{-5.0, 5.0}));
    QCOMPARE(Pan({0.0, 10.0}, 20.0, limits), (TimeWindow{20.0, 30.0}));
    // Around the readings: markers at both ends show whole; one time alone gets a window around it.
    w = AroundReadings(60.0, 65.0, 110.0, 5.0, 1.0);
    QVERIFY(Near(w.From, 60.0 - 5.0 * 5.0 / 100.0, 1e-12));
    QVERIFY(Near(w.To, 65.0 + 5.0 * 5.0 / 100.0, 1e-12));
    QCOMPARE(AroundReadings(60.0, 60.0, 110.0, 5.0, 1.0), (TimeWindow{59.5, 60.5}));
}

void TestChartView::ticks_data() {
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<double>("step");
    QTest::addColumn<int>("decimals");
    // Labels 40 pixels apart at most on a 500-pixel axis.
    QTest::newRow("whole days") << 0.0 << 70.0 << 10.0 << 1;
    QTest::newRow("a day and a half at 60") << 60.2 << 61.7 << 0.2 << 1;
    QTest::newRow("an hour at 60 days") << 60.0 << 60.0417 << 0.005 << 3;
    QTest::newRow("minutes, late in the test") << 600.0 << 600.001 << 0.0001 << 4;
}

void TestChartView::ticks() {
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(double, step);
    QFETCH(int, decimals);
    const TimeTicks ticks = TicksFor({from, to}, 500.0, [](int) { return 40.0; });
    QVERIFY2(Near(ticks.Step, step, step * 1e-9), qPrintable(QString::number(ticks.Step)));
    QCOMPARE(ticks.Decimals, decimals);
    QVERIFY(ticks.Step / (to - from) * 500.0 >= 40.0);
    // Minor ticks split a step into round parts.
    const int leading = int(std::lround(step / std::pow(10.0, std::floor(std::log10(step) + 1e-9))));
    QCOMPARE(ticks.MinorTickCount, leading == 2 ? 3 : 4);
    // Labels wider with more decimals spread further.
    const TimeTicks wide = TicksFor({from, to}, 500.0, [](int d) { return 30.0 + 20.0 * d; });
    QVERIFY(wide.Step / (to - from) * 500.0 >= 30.0 + 20.0 * wide.Decimals);
}

void TestChartView::cursorLines_data() {
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("firstX");
    QTest::addColumn<double>("unitsPerDay");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QDateTime>("calendar");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("hours, no calendar")
        << 36.5 << 12.0 << 24.0 << "ч" << QDateTime()
        << QStringList{"Время: 36,5000 ч", "От начала: 1 сут 00:30:00", "U: 12,346 В"};
    QTest::newRow("seconds") << 59.96 << 0.5 << 86400.0 << "с" << QDateTime()
                             << QStringList{"Время: 60,0 с", "От начала: 00:00:59", "U: 12,346 В"};
    QTest::newRow("days, with calendar")
        << 60.25 << 60.0 << 1.0 << "сут" << QDateTime(QDate(2024, 5, 3), QTime(14, 22, 5))
        << QStringList{"Время: 60,25000 сут", "От начала: 06:00:00", "Дата: 03.05.2024 14:22:05",
                       "U: 12,346 В"};
    QTest::newRow("minutes, the first reading itself")
        << 10.0 << 10.0 << 1440.0 << "м" << QDateTime()
        << QStringList{"Время: 10,00 м", "От начала: 00:00:00", "U: 12,346 В"};
}

void TestChartView::cursorLines() {
    QFETCH(double, x);
    QFETCH(double, firstX);
    QFETCH(double, unitsPerDay);
    QFETCH(QString, unit);
    QFETCH(QDateTime, calendar);
    QFETCH(QStringList, lines);
    CursorReading reading{x, 12.3456, firstX, unitsPerDay, unit, std::nullopt};
    if (calendar.isValid()) reading.Calendar = calendar;
    QCOMPARE(CursorLines(reading), lines);
    QCOMPARE(UnitOfTitle(QStringLiteral("Время, ") + unit), unit);
}

void TestChartView::cursorBoxStaysInside_data() {
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QPoint>("corner"); // top left of the box
    const QRect plot(10, 20, 300, 200);
    QTest::newRow("middle: up and right") << plot.center() << QPoint(167, 52);
    QTest::newRow("right edge: to the left") << QPoint(300, 150) << QPoint(193, 83);
    QTest::newRow("top edge: below") << QPoint(100, 25) << QPoint(108, 33);
    QTest::newRow("top right corner") << QPoint(309, 20) << QPoint(202, 28);
    QTest::newRow("bottom left corner") << QPoint(10, 219) << QPoint(18, 152);
}

void TestChartView::cursorBoxStaysInside() {
    QFETCH(QPoint, at);
    QFETCH(QPoint, corner);
    const QRect plot(10, 20, 300, 200);
    const QRect box = PlaceCursorBox(plot, at, QSize(100, 60), 8);
    QCOMPARE(box.topLeft(), corner);
    QCOMPARE(box.size(), QSize(100, 60));
    QVERIFY(plot.contains(box));
    QVERIFY(!box.contains(at));
}

void TestChartView::wheelZoomsAboutTheMouse_data() {
    QTest::addColumn<double>("share"); // of the plotting area's width, where the mouse is
    QTest::addColumn<int>("angle");
    QTest::newRow("one notch in, middle") << 0.5 << 120;
    QTest::newRow("three notches in, near the start") << 0.1 << 360;
    QTest::newRow("one notch out, near the end") << 0.9 << -120;
    QTest::newRow("half a notch (a fine wheel)") << 0.3 << 60;
}

void TestChartView::wheelZoomsAboutTheMouse() {
    QFETCH(double, share);
    QFETCH(int, angle);
    ChartWidget chart;
    Fill(chart, LateTest());
    const QRect plot = chart.PlotArea();
    const QPointF mouse(plot.left() + share * (plot.width() - 1), plot.center().y());
    const TimeWindow before = chart.VisibleTime();
    QCOMPARE(before, (TimeWindow{0.0, 70.0}));
    const double time = chart.TimeAtPixel(mouse.x());

    Wheel(chart, mouse, angle);
    QCOMPARE(chart.View(), ChartWidget::TimeView::Chosen);
    const TimeWindow after = chart.VisibleTime();
    QVERIFY(Near(after.Span(), before.Span() / std::pow(1.25, angle / 120.0), 1e-9));
    QVERIFY2(Near(chart.TimeAtPixel(mouse.x()), time, 1e-9),
             qPrintable(QString::number(chart.TimeAtPixel(mouse.x()) - time)));
    // The title and the rebuild's axis stay: only the window moved.
    QCOMPARE(chart.BottomTitle(), QStringLiteral("Время, сут"));
    QCOMPARE(chart.BottomMaximum(), 70.0);
}

void TestChartView::dragPans() {
    ChartWidget chart;
    Fill(chart, LateTest());
    const QRect plot = chart.PlotArea();
    const QPointF from = plot.center();
    const double perPixel = 70.0 / (plot.width() - 1);

    // A click without a move is no pan.
    SendMouse(chart, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    SendMouse(chart, QEvent::MouseButtonRelease, from, Qt::LeftButton, Qt::NoButton);
    QCOMPARE(chart.View(), ChartWidget::TimeView::Fitted);

    // Dragged 100 pixels right: earlier times come into view, the curve follows the mouse.
    SendMouse(chart, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    SendMouse(chart, QEvent::MouseMove, from + QPointF(40, 3), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(chart.CursorPoint(), std::nullopt); // no cursor while dragging
    SendMouse(chart, QEvent::MouseMove, from + QPointF(100, 0), Qt::NoButton, Qt::LeftButton);
    SendMouse(chart, QEvent::MouseButtonRelease, from + QPointF(100, 0), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(chart.View(), ChartWidget::TimeView::Chosen);
    const TimeWindow w = chart.VisibleTime();
    QVERIFY(Near(w.From, -100 * perPixel, 1e-9));
    QVERIFY(Near(w.To, 70.0 - 100 * perPixel, 1e-9));

    // Further moves without the button only hover.
    SendMouse(chart, QEvent::MouseMove, from + QPointF(-50, 0), Qt::NoButton, Qt::NoButton);
    QCOMPARE(chart.VisibleTime(), w);
}

void TestChartView::doubleClickReturnsToTheFittedView() {
    ChartWidget fresh;
    Fill(fresh, LateTest());
    ChartWidget chart;
    Fill(chart, LateTest());
    const QPointF middle = chart.PlotArea().center();
    Wheel(chart, middle, 360);
    SendMouse(chart, QEvent::MouseButtonPress, middle, Qt::LeftButton, Qt::LeftButton);
    SendMouse(chart, QEvent::MouseMove, middle + QPointF(-80, 0), Qt::NoButton, Qt::LeftButton);
    SendMouse(chart, QEvent::MouseButtonRelease, middle + QPointF(-80, 0), Qt::LeftButton, Qt::NoButton);
    QVERIFY(Render(chart) != Render(fresh));

    SendMouse(chart, QEvent::MouseButtonDblClick, middle, Qt::LeftButton, Qt::LeftButton);
    QCOMPARE(chart.View(), ChartWidget::TimeView::Fitted);
    QCOMPARE(chart.VisibleTime(), fresh.VisibleTime());
    // The mouse gone, nothing of the cursor is left in the comparison.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&chart, &leave);
    QCOMPARE(Render(chart), Render(fresh));
}

void TestChartView::nearestReading_data() {
    QTest::addColumn<QList<double>>("xs");
    QTest::addColumn<double>("from"); // both 0: the fitted view, 0 to 10
    QTest::addColumn<double>("to");
    QTest::addColumn<double>("time");
    QTest::addColumn<int>("expected"); // -1: none
    QTest::addColumn<bool>("tie");     // the mouse, a fraction of a pixel off the time, may take either

    const QList<double> four{1.0, 2.0, 4.0, 8.0};
    QTest::newRow("empty chart") << QList<double>{} << 0.0 << 0.0 << 5.0 << -1 << false;
    QTest::newRow("one reading, far away") << QList<double>{7.0} << 0.0 << 0.0 << 0.5 << 0 << false;
    QTest::newRow("nearer the earlier") << four << 0.0 << 0.0 << 2.9 << 1 << false;
    QTest::newRow("nearer the later") << four << 0.0 << 0.0 << 3.1 << 2 << false;
    QTest::newRow("halfway: the earlier") << four << 0.0 << 0.0 << 3.0 << 1 << true;
    QTest::newRow("before the first") << four << 0.0 << 0.0 << 0.0 << 0 << false;
    QTest::newRow("after the last") << four << 0.0 << 0.0 << 9.9 << 3 << false;
    QTest::newRow("readings at one time: the first")
        << QList<double>{1.0, 3.0, 3.0, 3.0} << 0.0 << 0.0 << 3.2 << 1 << false;
    QTest::newRow("zoomed: a nearer one outside is not taken") << four << 2.5 << 7.0 << 2.6 << 2 << false;
    QTest::newRow("zoomed: none inside") << four << 5.0 << 7.0 << 6.0 << -1 << false;
    QTest::newRow("beyond the fitted axis is outside")
        << QList<double>{1.0, 12.0} << 0.0 << 0.0 << 9.9 << 0 << false;
}

void TestChartView::nearestReading() {
    QFETCH(QList<double>, xs);
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(double, time);
    QFETCH(int, expected);
    QFETCH(bool, tie);
    ChartWidget chart;
    chart.resize(585, 425);
    chart.SetBottomMaximum(10.0);
    std::vector<ChartWidget::Point> points;
    for (const double x : xs)
        points.push_back({x, 1.0 + x / 100.0, 0x00FF00});
    chart.SetPoints(points);
    if (to > from) chart.ShowTime({from, to});

    const std::optional<std::size_t> nearest = chart.NearestVisiblePoint(time);
    QCOMPARE(nearest ? int(*nearest) : -1, expected);
    // The mouse over that time shows the same reading.
    const QPoint mouse(qRound(chart.PixelOfTime(time)), chart.PlotArea().center().y());
    Hover(chart, mouse);
    const std::optional<std::size_t> shown = chart.CursorPoint();
    if (tie)
        QCOMPARE(shown, chart.NearestVisiblePoint(chart.TimeAtPixel(mouse.x())));
    else
        QCOMPARE(shown ? int(*shown) : -1, expected);
    QCOMPARE(chart.CursorText().isEmpty(), expected < 0);
}

void TestChartView::hoverShowsTheReadingInsideThePlot() {
    ChartWidget chart;
    Fill(chart, LateTest());
    QList<double> asked;
    chart.SetCalendarSource([&asked](double days) -> std::optional<QDateTime> {
        asked << days;
        return QDateTime(QDate(2024, 3, 1), QTime(0, 0)).addMSecs(qint64((days - 60.0) * 86400000.0));
    });
    const QImage plain = Render(chart);
    const QRect plot = chart.PlotArea();

    // Over the reading of 62 days, close to the plot's right and top edges in turn.
    for (const double y : {double(plot.top() + 2), double(plot.bottom() - 2)}) {
        Hover(chart, QPointF(chart.PixelOfTime(62.1), y));
        QCOMPARE(chart.CursorPoint(), std::optional<std::size_t>(4));
        QCOMPARE(chart.CursorText(), (QStringList{"Время: 62,00000 сут", "От начала: 2 сут 00:00:00",
                                                  "Дата: 03.03.2024 00:00:00", "U: 12,400 В"}));
        QCOMPARE(asked.last(), 62.0);
        const QImage shown = Render(chart);
        int changed = 0;
        for (int py = 0; py < shown.height(); ++py)
            for (int px = 0; px < shown.width(); ++px)
                if (shown.pixel(px, py) != plain.pixel(px, py)) {
                    QVERIFY2(plot.contains(px, py), qPrintable(QString("%1,%2").arg(px).arg(py)));
                    ++changed;
                }
        QVERIFY(changed > 500); // a box of four lines of text
    }
    // At the right edge the box turns left and still shows whole.
    Hover(chart, QPointF(chart.PixelOfTime(65.0), plot.center().y()));
    QCOMPARE(chart.CursorPoint(), std::optional<std::size_t>(10));

    // Out of the plotting area, or out of the widget: no cursor, the chart as it was.
    Hover(chart, QPointF(plot.left() - 5, plot.center().y()));
    QCOMPARE(chart.CursorPoint(), std::nullopt);
    Hover(chart, plot.center());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&chart, &leave);
    QCOMPARE(chart.CursorPoint(), std::nullopt);
    QCOMPARE(Render(chart), plain);

    // Without a calendar source there is no calendar line.
    chart.SetCalendarSource({});
    Hover(chart, QPointF(chart.PixelOfTime(62.0), plot.center().y()));
    QCOMPARE(chart.CursorText().size(), 3);
}

void TestChartView::contextMenu() {
    ChartWidget chart;
    Fill(chart, LateTest());
    int extended = 0;
    chart.SetContextMenuExtender([&extended](QMenu& menu) {
        ++extended;
        menu.addAction(QStringLiteral("Итоги испытания..."));
    });
    const auto openMenu = [&chart]() -> QMenu* {
        const QPoint at = chart.PlotArea().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, chart.mapToGlobal(at));
        QApplication::sendEvent(&chart, &event);
        const QList<QMenu*> menus = chart.findChildren<QMenu*>();
        return menus.isEmpty() ? nullptr : menus.last();
    };
    const auto texts = [](QMenu* menu) {
        QStringList out;
        for (QAction* action : menu->actions())
            out << action->text() + (action->isEnabled() ? "" : " (off)");
        return out;
    };

    QMenu* menu = openMenu();
    QVERIFY(menu);
    // "Показать прогноз" waits for a projection's curve.
    QCOMPARE(texts(menu), (QStringList{"Показать испытание целиком", "Вернуть исходный вид графика (off)",
                                       "Показать прогноз (off)", "Итоги испытания..."}));
    menu->actions().first()->trigger();
    menu->close();
    QCOMPARE(chart.View(), ChartWidget::TimeView::WholeTest);
    const TimeWindow whole = chart.VisibleTime();
    QVERIFY(whole.From < 60.0 && whole.From > 59.9);
    QVERIFY(whole.To > 65.0 && whole.To < 65.1);
    // The first and last readings' markers show whole inside the plotting area.
    QVERIFY(chart.PixelOfTime(60.0) - chart.PlotArea().left() >= 3.0 - 1e-9);
    QVERIFY(chart.PlotArea().right() - chart.PixelOfTime(65.0) >= 3.0 - 1e-9);

    menu = openMenu();
    QVERIFY(menu);
    QCOMPARE(texts(menu), (QStringList{"Показать испытание целиком (off)", "Вернуть исходный вид графика",
                                       "Показать прогноз (off)", "Итоги испытания..."}));
    menu->actions().at(1)->trigger();
    menu->close();
    QCOMPARE(chart.View(), ChartWidget::TimeView::Fitted);
    QCOMPARE(extended, 2);

    // An empty chart has no test to show.
    chart.ClearPoints();
    menu = openMenu();
    QVERIFY(menu);
    QCOMPARE(texts(menu).first(), QStringLiteral("Показать испытание целиком (off)"));
    menu->close();
}

void TestChartView::newReadingsKeepTheOperatorsWindow() {
    // Minutes: a test of 20 minutes.
    QStringList lines{ResultsHeader};
    for (int k = 1; k <= 20; ++k)
        lines << FormatFixed(k / 1440.0, 15, 8) + QStringLiteral(" 12,000");
    ChartWidget chart;
    Fill(chart, lines);
    QCOMPARE(chart.BottomTitle(), QStringLiteral("Время, м"));
    chart.ShowTime({5.0, 10.0});

    // More readings in the same unit: the window stays.
    lines << FormatFixed(21 / 1440.0, 15, 8) + QStringLiteral(" 12,000");
    RebuildChart(lines, chart);
    QCOMPARE(chart.VisibleTime(), (TimeWindow{5.0, 10.0}));

    // The axis turns to hours: the window shows the same minutes, now in hours.
    lines << FormatFixed(0.5, 15, 8) + QStringLiteral(" 12,000");
    RebuildChart(lines, chart);
    QCOMPARE(chart.BottomTitle(), QStringLiteral("Время, ч"));
    QVERIFY(Near(chart.VisibleTime().From, 5.0 / 60.0, 1e-12));
    QVERIFY(Near(chart.VisibleTime().To, 10.0 / 60.0, 1e-12));

    // The whole test follows the readings.
    chart.ShowWholeTest();
    lines << FormatFixed(1.5, 15, 8) + QStringLiteral(" 12,000");
    RebuildChart(lines, chart);
    QVERIFY(chart.VisibleTime().To > 36.0);

    // A new test empties the list: the chart returns to the fitted view, and an empty chart does not
    // zoom, so the new test's first readings show in it.
    RebuildChart(QStringList{ResultsHeader}, chart);
    QCOMPARE(chart.View(), ChartWidget::TimeView::Fitted);
    Wheel(chart, chart.PlotArea().center(), 360);
    QCOMPARE(chart.View(), ChartWidget::TimeView::Fitted);
}

void TestChartView::zoomedAxisLabelsAreTheWindows() {
    // The same window reached by zooming and asked for directly draws the same picture, and its
    // labels are the window's: a view at 60..61 days shows no "0" label where the fitted one does.
    ChartWidget chart;
    Fill(chart, LateTest());
    chart.SetBackColor(0xFFFFFF);
    chart.ShowTime({60.0, 61.0});
    const QImage zoomed = Render(chart);
    ChartWidget other;
    Fill(other, LateTest());
    other.SetBackColor(0xFFFFFF);
    other.ShowTime({60.0, 63.0});
    other.ZoomTimeAbout(60.0, 3.0);
    QVERIFY(Near(other.VisibleTime().From, 60.0, 1e-12));
    QVERIFY(Near(other.VisibleTime().To, 61.0, 1e-12));
    QCOMPARE(Render(other), zoomed);

    // Below the plot, left of its first major tick at 60: the fitted view's "0" label is gone.
    const QRect plot = chart.PlotArea();
    const QRect underStart(plot.left() - 6, plot.bottom() + 8, 12, 14);
    chart.ShowFittedView();
    const QImage fitted = Render(chart);
    const auto ink = [](const QImage& image, const QRect& area) {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += qGray(image.pixel(x, y)) < 128;
        return n;
    };
    QVERIFY(ink(fitted, underStart) > 0);
    // At 60..61 days a step of 0.1: "60" stands at the start, wider than the "0".
    QVERIFY(ink(zoomed, underStart) > ink(fitted, underStart));
}

QTEST_MAIN(TestChartView)
#include "test_chartview.moc"

// The whole test as the opening view: shown as the first readings come, again for each new test, and
// at once when chosen over the fitted view; the operator's own views stay until the next test.
void TestChartView::openingView() {
    ChartWidget chart;
    chart.resize(585, 425);
    chart.SetOpeningView(ChartWidget::TimeView::WholeTest);
    QCOMPARE(chart.View(), ChartWidget::TimeView::Fitted); // empty: nothing to show whole
    Fill(chart, LateTest());
    QCOMPARE(chart.View(), ChartWidget::TimeView::WholeTest);
    chart.ShowFittedView();
    chart.AddPoint(chart.Points().back().X + 0.01, 12.0, 0x00FF00);
    QCOMPARE(chart.View(), ChartWidget::TimeView::Fitted); // the operator's choice holds within a test
    chart.ClearPoints();
    Fill(chart, LateTest());
    QCOMPARE(chart.View(), ChartWidget::TimeView::WholeTest); // a new test opens whole again

    ChartWidget fitted;
    fitted.resize(585, 425);
    Fill(fitted, LateTest());
    QCOMPARE(fitted.View(), ChartWidget::TimeView::Fitted); // as it always was
    fitted.SetOpeningView(ChartWidget::TimeView::WholeTest);
    QCOMPARE(fitted.View(), ChartWidget::TimeView::WholeTest);
    fitted.SetOpeningView(ChartWidget::TimeView::Fitted);
    QCOMPARE(fitted.View(), ChartWidget::TimeView::WholeTest); // no jump back: the operator returns
}

// The cursor's date is the window's "dd.MM.yyyy HH:mm:ss" whatever the regional settings: an English
// system's short date would name the month in English.
void TestChartView::calendarLineInTheWindowsFormat() {
    const QDateTime when(QDate(2026, 12, 17), QTime(14, 2, 40));
    for (const QLocale& locale :
         {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::English, QLocale::UnitedKingdom),
          QLocale(QLocale::German)}) {
        SetStationLocale(locale);
        CursorReading reading{1.5, 12.3456, 1.0, 1.0, QStringLiteral("сут"), when};
        QVERIFY2(CursorLines(reading).contains(QStringLiteral("Дата: 17.12.2026 14:02:40")),
                 qPrintable(locale.name() + ": " + CursorLines(reading).join(" | ")));
    }
}
