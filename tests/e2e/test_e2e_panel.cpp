// The running-test panel of the real window against the real simulator, at real speed and accelerated: its
// texts while a test runs, and once it has ended by time, by voltage or by "Прекратить", against figures
// worked out from the results file; what an ended test shows does not move with the clock any more; under a
// fast upload the rate and the projection keep up with the list; the export and the summary date the
// readings alike, at the PC's time they were taken, whatever the rate of the instrument's clock.
#include "app/tmf.h"
#include "link/devicestate.h"
#include "link/instrumenttime.h"
#include "platform/dialogs.h"
#include "tests/e2e/e2edata.h"
#include "tests/e2e/simprocess.h"
#include "tests/e2e/stationwindow.h"
#include "ui/testpanel.h"
#include "ui_tmf.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>

#include <algorithm>
#include <cmath>

using namespace e2e;

namespace {

struct FileReading {
    double Days = 0;
    double Volts = 0;
    QString VoltsText;
};

double Number(QString text) {
    return text.replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
}

QString LabelText(TMF& window, const char* name) {
    const auto* label = window.findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<missing %1>").arg(QString::fromLatin1(name));
}

// The readings as the results file holds them: "days volts" a line under the header.
std::vector<FileReading> FileReadings(const QString& path) {
    std::vector<FileReading> readings;
    const QStringList lines = QString::fromLatin1(ReadFileBytes(path)).split(QStringLiteral("\r\n"));
    for (qsizetype k = 1; k < lines.size(); ++k) {
        const QStringList parts = lines[k].split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() != 2) continue;
        readings.push_back({Number(parts[0]), Number(parts[1]), parts[1]});
    }
    return readings;
}

// The moment a reading was taken: "16.12.2026 19:12:00" within the test's own seconds of the PC's clock,
// at real speed and accelerated alike.
bool MomentOf(const QString& text, const QDateTime& from, const QDateTime& to) {
    const QDateTime when = QDateTime::fromString(text, QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    return when.isValid() && when >= from.addSecs(-2) && when <= to.addSecs(2);
}

} // namespace

class TestE2ePanel : public QObject {
    Q_OBJECT
private slots:
    void endedTestShownAsEnded_data();
    void endedTestShownAsEnded();
};

void TestE2ePanel::endedTestShownAsEnded_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QStringList>("sim");
    QTest::addColumn<QString>("endVolts");
    QTest::addColumn<QString>("endMinutes");
    QTest::addColumn<bool>("stop");
    QTest::addColumn<QString>("remaining");
    QTest::addColumn<QString>("end");
    // A reading every 10 s of instrument time at 100 times real time: ten a second; the end time of two
    // minutes comes with the 13th reading.
    QTest::newRow("by time, accelerated")
        << "127.0.9.21" << QStringList{"--speed", "100",    "--meas-period", "10",    "--v0",
                                       "2.2",     "--vinf", "1.2",           "--tau", "30000"}
        << "1"
        << "2" << false << "испытание завершено"
        << "по времени, ";
    // From 1.5 V towards 0.5 V with a time constant of 3000 s: 1.400 V after 316 s, the 33rd reading; sixty
    // readings a second.
    QTest::newRow("by voltage, accelerated")
        << "127.0.9.22" << QStringList{"--speed", "600",    "--meas-period", "10",    "--v0",
                                       "1.5",     "--vinf", "0.5",           "--tau", "3000"}
        << "1.4"
        << "60" << false << "испытание завершено"
        << "по напряжению окончания ";
    // A reading a second of real time, stopped by the operator after a few.
    QTest::newRow("stopped, real speed")
        << "127.0.9.23"
        << QStringList{"--speed", "1", "--meas-period", "1", "--v0", "2.2", "--vinf", "1.2", "--tau", "30000"}
        << "1"
        << "60" << true << "испытание прекращено"
        << "прекращено до окончания, после показания ";
}

void TestE2ePanel::endedTestShownAsEnded() {
    QFETCH(QString, address);
    QFETCH(QStringList, sim);
    QFETCH(QString, endVolts);
    QFETCH(QString, endMinutes);
    QFETCH(bool, stop);
    QFETCH(QString, remaining);
    QFETCH(QString, end);

    StationWindow station;
    QVERIFY(station.Ready());
    SimProcess simulator;
    QString why;
    QVERIFY2(simulator.Start(QStringLiteral(KVR7_SIM), address,
                             sim + QStringList{"--noise", "0", "--init", "0"}, why),
             qPrintable(why));
    station.Open(SettingsFileBytes({address, true, 0, endVolts, endMinutes, 1, QString()}));
    TMF& window = *station.Window();
    QTRY_VERIFY_WITH_TIMEOUT(DevState.Link.LinkAlive, 10000);
    // The rate of the instrument's clock measured, so that the readings to come are dated.
    QTRY_VERIFY_WITH_TIMEOUT(window.ForecastCalendarTime(TicksToDays(DevState.Telemetry.DevTicks) + 1),
                             10000);
    const QString results = station.Path(QStringLiteral("run.txt"));
    SetSaveDialogHandler([&](SaveDialogSpec&) { return std::optional<QString>(results); });
    QTRY_VERIFY_WITH_TIMEOUT(window.ui->ButtonSelfRezFile->isEnabled(), 5000);
    QTest::mouseClick(window.ui->ButtonSelfRezFile, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(window.ui->ButtonSTART1->isEnabled(), 5000);
    const QDateTime started = QDateTime::currentDateTime();
    QTest::mouseClick(window.ui->ButtonSTART1, Qt::LeftButton);

    // While it runs: the figures of the instant, and the summary behind the rate and projection never
    // more than two seconds of readings behind the list.
    QTRY_VERIFY_WITH_TIMEOUT(station.DataLineCount() >= 3, 10000);
    QElapsedTimer running;
    running.start();
    qsizetype mostBehind = 0;
    const qsizetype readingsAtStart = station.DataLineCount();
    bool sawRunning = false;
    bool stopped = false;
    while (DevState.Telemetry.TestRunning && running.elapsed() < 20000) {
        window.RefreshStatus();
        if (DevState.Telemetry.TestRunning) {
            const QString last = LabelText(window, "LabelTestLast");
            QVERIFY2(last.endsWith(QStringLiteral(" назад")), qPrintable(last));
            QCOMPARE(LabelText(window, "LabelTestProjectionCaption"), QStringLiteral("Прогноз окончания:"));
            sawRunning = true;
        }
        if (window.TestPanelSummaries() > 0)
            mostBehind = std::max(mostBehind, station.DataLineCount() - window.TestPanelSummaryReadings());
        if (stop && !stopped && station.DataLineCount() >= 5) {
            QTest::mouseClick(window.ui->ButtonSTOP1, Qt::LeftButton);
            stopped = true;
        }
        QTest::qWait(100);
    }
    QVERIFY(sawRunning);
    const double perSecond =
        double(station.DataLineCount() - readingsAtStart) / std::max<qint64>(1, running.elapsed()) * 1000;
    qInfo("readings %.1f a second; the summary at most %lld readings behind the list", perSecond,
          qlonglong(mostBehind));
    QVERIFY2(mostBehind <= std::max(2.0, 2.5 * perSecond), qPrintable(QString::number(mostBehind)));

    // Ended, every reading taken and the summary taken again: the end as it came.
    QTRY_VERIFY_WITH_TIMEOUT(DevState.Telemetry.EeRecCount == 0 && !DevState.Telemetry.TestRunning, 10000);
    QTRY_VERIFY2_WITH_TIMEOUT(window.TestPanelSummaryReadings() == station.DataLineCount() &&
                                  LabelText(window, "LabelTestProjectionCaption") ==
                                      QStringLiteral("Окончание:") &&
                                  LabelText(window, "LabelTestProjection").startsWith(end),
                              qPrintable(LabelText(window, "LabelTestProjection")), 5000);
    const std::vector<FileReading> readings = FileReadings(results);
    QVERIFY(readings.size() >= 3);
    const FileReading& first = readings.front();
    const FileReading& last = readings.back();
    const QDateTime now = QDateTime::currentDateTime();
    QCOMPARE(LabelText(window, "LabelTestProjectionCaption"), QStringLiteral("Окончание:"));
    QCOMPARE(LabelText(window, "LabelTestElapsed"), PanelDurationText(last.Days - first.Days));
    QCOMPARE(LabelText(window, "LabelTestRemaining"), remaining);
    const QString lastText = LabelText(window, "LabelTestLast");
    QVERIFY2(lastText.startsWith(last.VoltsText + QStringLiteral(" В, ")), qPrintable(lastText));
    QVERIFY2(MomentOf(lastText.section(QStringLiteral(", "), 1), started, now), qPrintable(lastText));
    const QString endText = LabelText(window, "LabelTestProjection");
    // The end came with the last reading.
    QVERIFY2(endText.endsWith(QLatin1Char(' ') + lastText.section(QStringLiteral(", "), 1)),
             qPrintable(endText + QStringLiteral(" / ") + lastText));
    if (end.startsWith(QStringLiteral("по времени"))) {
        // The end time of two minutes, by the readings' own times.
        QVERIFY(std::abs((last.Days - first.Days) * SecondsPerDay - 120) < 0.01);
        QCOMPARE(LabelText(window, "LabelTestElapsed"), QStringLiteral("2 мин 00 с"));
    } else if (end.startsWith(QStringLiteral("по напряжению"))) {
        // The end voltage as the instrument holds it (its ADC units' step below the volts typed), reached by
        // the last reading and not by the one before.
        const double held = Number(endText.mid(end.size()).section(QLatin1Char(' '), 0, 0));
        QVERIFY2(std::abs(held - Number(endVolts)) < 0.005, qPrintable(endText));
        QVERIFY(last.Volts <= held && readings[readings.size() - 2].Volts > held);
    }

    // Acknowledged with "Прекратить", and seconds later: nothing has moved.
    if (!stop) {
        QTRY_VERIFY_WITH_TIMEOUT(window.ui->ButtonSTOP1->isEnabled(), 5000);
        QTest::mouseClick(window.ui->ButtonSTOP1, Qt::LeftButton);
    }
    const QStringList shown{LabelText(window, "LabelTestElapsed"), lastText, endText};
    QTest::qWait(2500);
    window.RefreshStatus();
    QCOMPARE((QStringList{LabelText(window, "LabelTestElapsed"), LabelText(window, "LabelTestLast"),
                          LabelText(window, "LabelTestProjection")}),
             shown);
    QCOMPARE(LabelText(window, "LabelTestRemaining"), remaining);

    // The export dates every reading within the test's seconds, in order, and its first and last as the
    // summary does.
    const QString csv = station.Path(QStringLiteral("run.csv"));
    SetSaveDialogHandler([&](SaveDialogSpec&) { return std::optional<QString>(csv); });
    window.ExportResultsCsv();
    const QStringList rows = QString::fromUtf8(ReadFileBytes(csv)).split(QStringLiteral("\r\n"));
    QStringList dates;
    QDateTime before = started.addSecs(-2);
    for (const QString& row : rows.mid(1)) {
        if (row.isEmpty() || row.startsWith(u'"')) continue;
        const QDateTime when =
            QDateTime::fromString(row.section(QLatin1Char(','), 4), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QVERIFY2(when >= before && when <= now.addSecs(2), qPrintable(row));
        before = when;
        dates << when.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    }
    QCOMPARE(dates.size(), qsizetype(readings.size()));
    const QString summary = window.TestSummaryText();
    for (const QString& line :
         {QStringLiteral("Первое показание: "), QStringLiteral("Последнее показание: ")}) {
        const QString shownDate =
            summary.section(line, 1).section(QLatin1Char('('), 1).section(QLatin1Char(')'), 0, 0);
        QCOMPARE(shownDate, line.startsWith(QStringLiteral("Первое")) ? dates.front() : dates.back());
    }
    // The instrument clock's rate as measured from the frames, within 1 % of the simulator's.
    const QString rate =
        summary.section(QStringLiteral("Часы прибора шли в "), 1).section(QLatin1Char(' '), 0, 0);
    if (sim[1] == u"1")
        QVERIFY2(rate.isEmpty(), qPrintable(summary.right(400)));
    else
        QVERIFY2(std::abs(Number(rate) / Number(sim[1]) - 1) < 0.01, qPrintable(summary.right(400)));
    QVERIFY2(simulator.Stop(why), qPrintable(why));
}

QTEST_MAIN(TestE2ePanel)
#include "test_e2e_panel.moc"
