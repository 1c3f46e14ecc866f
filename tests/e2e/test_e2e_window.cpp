// A whole test run by the operator on the real window against the real simulator: automatic
// connection, the results file chosen with "Файл...", start with a voltage range, the test ending on
// the instrument's side, every record in the list and the file once and in order, stop. And a window
// closed in the very pass that took a record.
#include "app/tmf.h"
#include "chart/chartwidget.h"
#include "link/devicestate.h"
#include "platform/clientsocket.h"
#include "platform/dialogs.h"
#include "platform/linelistview.h"
#include "tests/e2e/e2edata.h"
#include "tests/e2e/simprocess.h"
#include "tests/e2e/stationwindow.h"
#include "ui_tmf.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <cmath>

using namespace e2e;

namespace {

// A measurement every 10 s of instrument time at 200 times real time: some 20 records a second.
constexpr double MeasPeriodSeconds = 10.0;
constexpr int Speed = 200;
constexpr double TauSeconds = 300.0;

struct Expected {
    std::vector<std::uint16_t> Readings;
    std::int64_t PeriodTicks = 0;
};

// The instrument's test: a measurement at the start and one every period, until a reading at or below
// the end voltage or the last measurement at the end time.
Expected ExpectedTest(const Discharge& object, float coefficient, std::uint16_t endAdc,
                      std::int64_t endTicks) {
    Expected e;
    e.PeriodTicks = PeriodTicks(MeasPeriodSeconds);
    for (std::int64_t at = 0; at <= endTicks; at += e.PeriodTicks) {
        const std::uint16_t reading = ReadingAt(object, double(at) / double(TicksPerSecond), coefficient);
        e.Readings.push_back(reading);
        if (reading <= endAdc) break;
    }
    return e;
}

double ParseDays(QString text) {
    return text.replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
}

} // namespace

class TestE2eWindow : public QObject {
    Q_OBJECT
private slots:
    void fullTest_data();
    void fullTest();
    void closingRightAfterARecordStillAcknowledgesIt();
};

void TestE2eWindow::fullTest_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("range");
    QTest::addColumn<float>("coefficient");
    QTest::addColumn<double>("v0");
    QTest::addColumn<double>("vinf");
    QTest::addColumn<QString>("endVoltage");
    QTest::addColumn<QString>("endTime");
    QTest::addColumn<int>("unit");
    QTest::addColumn<std::int64_t>("endTicks");
    QTest::addColumn<int>("startByte1");

    // The object falls from 4x to 1x a scale and crosses the end voltage, 2x, after some 33 periods;
    // the end time, one hour, lies far beyond.
    const std::int64_t hour = 3600 * TicksPerSecond;
    QTest::newRow("3В, ends on end voltage") << "127.0.0.200" << 0 << 625.0f << 2.0 << 0.5 << "1"
                                             << "1" << 2 << hour << 0x2A;
    QTest::newRow("15В, ends on end voltage") << "127.0.0.201" << 1 << 125.0f << 10.0 << 2.5 << "5"
                                              << "1" << 2 << hour << 0x4A;
    QTest::newRow("75В, ends on end voltage") << "127.0.0.202" << 2 << 25.0f << 40.0 << 10.0 << "20"
                                              << "1" << 2 << hour << 0x32;
    QTest::newRow("370В, ends on end voltage") << "127.0.0.203" << 3 << 5.0f << 200.0 << 50.0 << "100"
                                               << "1" << 2 << hour << 0x2C;
    // Five minutes ("мин"): the object stays above the end voltage, 31 measurements at 0, 10 .. 300 s.
    QTest::newRow("3В, ends on end time") << "127.0.0.204" << 0 << 625.0f << 2.0 << 1.5 << "1"
                                          << "5" << 1 << 300 * TicksPerSecond << 0x2A;
}

void TestE2eWindow::fullTest() {
    QFETCH(QString, address);
    QFETCH(int, range);
    QFETCH(float, coefficient);
    QFETCH(double, v0);
    QFETCH(double, vinf);
    QFETCH(QString, endVoltage);
    QFETCH(QString, endTime);
    QFETCH(int, unit);
    QFETCH(std::int64_t, endTicks);
    QFETCH(int, startByte1);

    StationWindow station;
    QVERIFY(station.Ready());
    const QString commandLog = station.Path(QStringLiteral("commands.log"));
    const QString resultsFile = station.Path(QStringLiteral("results.txt"));
    const Discharge object{v0, vinf, TauSeconds};
    const auto endAdc = static_cast<std::uint16_t>(endVoltage.toDouble() * coefficient);
    const Expected expected = ExpectedTest(object, coefficient, endAdc, endTicks);
    QVERIFY(expected.Readings.size() > 20);

    SimProcess sim;
    QString why;
    QVERIFY2(
        sim.Start(QStringLiteral(KVR7_SIM), address,
                  {"--speed", QString::number(Speed), "--meas-period", QString::number(MeasPeriodSeconds),
                   "--v0", QString::number(v0), "--vinf", QString::number(vinf), "--tau",
                   QString::number(TauSeconds), "--noise", "0", "--init", "0", "--log-commands", commandLog},
                  why),
        qPrintable(why));

    QElapsedTimer clock;
    clock.start();
    station.Open(SettingsFileBytes({address, true, range, endVoltage, endTime, unit, QString()}));
    TMF& window = *station.Window();
    QTRY_VERIFY_WITH_TIMEOUT(DevState.Link.LinkAlive, 10000);
    const qint64 connectedMs = clock.elapsed();
    QVERIFY2(connectedMs > 2500, "the first automatic open comes some 3.1 s after start-up");

    SetSaveDialogHandler([&](SaveDialogSpec&) { return std::optional<QString>(resultsFile); });
    QTRY_VERIFY_WITH_TIMEOUT(window.ui->ButtonSelfRezFile->isEnabled(), 5000);
    QTest::mouseClick(window.ui->ButtonSelfRezFile, Qt::LeftButton);
    QCOMPARE(ReadFileBytes(resultsFile), ResultsFileBytes({ResultsHeaderText()}));

    QTRY_VERIFY_WITH_TIMEOUT(window.ui->ButtonSTART1->isEnabled(), 5000);
    QTest::mouseClick(window.ui->ButtonSTART1, Qt::LeftButton);
    const qint64 startedMs = clock.elapsed();

    const int count = int(expected.Readings.size());
    QTRY_COMPARE_WITH_TIMEOUT(station.DataLines().size(), count, 30000);
    // The frame after the last acknowledgement: the instrument holds nothing more and reports the test
    // as ended by itself.
    QTRY_VERIFY_WITH_TIMEOUT(DevState.Telemetry.EeRecCount == 0 && DevState.Telemetry.DevMode == 5, 10000);
    const qint64 uploadedMs = clock.elapsed();

    const QStringList lines = station.DataLines();
    QCOMPARE(lines.size(), count);
    const double firstDays = ParseDays(lines[0].section(QLatin1Char(' '), 0, 0));
    for (int k = 0; k < count; ++k) {
        const QStringList fields = lines[k].split(QLatin1Char(' '));
        QCOMPARE(fields.size(), 2);
        QCOMPARE(fields[1], VoltsText(expected.Readings[k], coefficient));
        // The instrument clock at the start is not known here; the records lie one period apart.
        const double seconds = (ParseDays(fields[0]) - firstDays) * SecondsPerDay;
        const double due = double(k * expected.PeriodTicks) / double(TicksPerSecond);
        QVERIFY2(std::abs(seconds - due) < 0.002, qPrintable(lines[k]));
    }
    QCOMPARE(ReadFileBytes(resultsFile), ResultsFileBytes(QStringList{ResultsHeaderText()} + lines));
    // The curve holds every record too.
    const std::vector<ChartWidget::Point>& points = window.ui->ChartCHDCH->Points();
    QCOMPARE(int(points.size()), count);
    for (int k = 0; k < count; ++k)
        QVERIFY(std::abs(points[k].Y - double(expected.Readings[k]) / coefficient) < 0.0006);

    QTRY_VERIFY_WITH_TIMEOUT(window.ui->ButtonSTOP1->isEnabled(), 5000);
    QTest::mouseClick(window.ui->ButtonSTOP1, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(int(DevState.Telemetry.DevMode), 1, 5000);
    QVERIFY2(station.Messages().isEmpty(), qPrintable(station.Messages().join('\n')));

    QVERIFY2(sim.Stop(why), qPrintable(why));
    QCOMPARE(sim.Summary().RecordsStored, qint64(count));
    QCOMPARE(sim.Summary().RecordsAcknowledged, qint64(count));

    // What the instrument was asked: one start with the range's dividers and the task in device units,
    // one stop with all three dividers off.
    int starts = 0, stops = 0;
    for (const CommandBytes& frame : ReadCommandLog(commandLog)) {
        if (frame[3] & 0x80) {
            ++starts;
            QCOMPARE(int(frame[1]), startByte1);
            QCOMPARE(int(frame[3]), 0x80);
            std::int64_t taskTicks = 0;
            for (int i = 4; i < 10; ++i)
                taskTicks = taskTicks << 8 | frame[i];
            QCOMPARE(taskTicks, endTicks);
            QCOMPARE(frame[10] << 8 | frame[11], int(endAdc));
        }
        if (frame[3] & 0x40) {
            ++stops;
            QCOMPARE(int(frame[1]), 0x2A);
            QCOMPARE(int(frame[3]), 0x40);
        }
    }
    QCOMPARE(starts, 1);
    QCOMPARE(stops, 1);

    qInfo("connected after %.1f s; %d records taken %.1f s after start", connectedMs / 1000.0, count,
          (uploadedMs - startedMs) / 1000.0);
}

// The station closed in the same pass of the event loop that took a record: the record is in the file,
// so its acknowledgement must reach the instrument, or the next run takes the record a second time.
void TestE2eWindow::closingRightAfterARecordStillAcknowledgesIt() {
    const QString address = QStringLiteral("127.0.0.205");
    const int preload = 6;
    const double periodSeconds = 60.0;
    StationWindow station;
    QVERIFY(station.Ready());
    const QString resultsFile = station.Path(QStringLiteral("results.txt"));
    QVERIFY(WriteFileBytes(resultsFile, ResultsFileBytes({ResultsHeaderText()})));
    const QByteArray settings = SettingsFileBytes({address, true, 0, "1", "1", 2, resultsFile});
    const QStringList expected = PreloadedLines(preload, PeriodTicks(periodSeconds), Discharge{});

    SimProcess sim;
    QString why;
    QVERIFY2(sim.Start(QStringLiteral(KVR7_SIM), address,
                       {"--preload", QString::number(preload), "--meas-period",
                        QString::number(periodSeconds), "--noise", "0", "--init", "0"},
                       why),
             qPrintable(why));

    station.Open(settings);
    // From the second record on, the receive loop is driven by hand, so that the close falls in the
    // pass that takes a record. The timer stops inside the pass that adds the line, and stays stopped.
    TMF& window = *station.Window();
    bool frozen = false;
    QObject::connect(window.ui->MemoSelfRez, &LineListView::LinesChanged, window.Timer_100Hz, [&] {
        if (station.DataLines().size() < 2) return;
        window.Timer_100Hz->stop();
        window.ClientSocket->OnRead = nullptr; // arriving bytes would start it again
        frozen = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(frozen, 10000);
    QVERIFY(!window.Timer_100Hz->isActive());
    QTest::qWait(300); // the next record frame arrives, earlier acknowledgements go out
    const qsizetype taken = station.DataLines().size();
    QVERIFY(taken < preload);
    window.Timer_100HzTimer();
    QCOMPARE(station.DataLines().size(), taken + 1);
    station.Close();
    QTest::qWait(500);
    QVERIFY2(sim.CountInLog("record " + QByteArray::number(taken + 1) + " acknowledged (") > 0,
             "the record taken in the closing pass was never acknowledged");

    // The next run of the station in the same folder takes the rest, and nothing twice.
    station.Open(settings);
    QTRY_VERIFY_WITH_TIMEOUT(station.DataLines().size() >= preload && DevState.Link.LinkAlive &&
                                 DevState.Telemetry.EeRecCount == 0,
                             15000);
    QTest::qWait(300);
    QCOMPARE(station.DataLines(), expected);
    QCOMPARE(ReadFileBytes(resultsFile), ResultsFileBytes(QStringList{ResultsHeaderText()} + expected));
    QVERIFY2(sim.Stop(why), qPrintable(why));
    QCOMPARE(sim.Summary().RecordsAcknowledged, qint64(preload));
}

QTEST_MAIN(TestE2eWindow)
#include "test_e2e_window.moc"
