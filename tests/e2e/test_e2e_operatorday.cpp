// An operator's day on the real window against the real simulator: the object's name and a note given
// before the start and found beside the results file, in the summary, the CSV and the journal; the
// running-test panel against figures worked out from the instrument's clock and the readings at the
// instant it was drawn; the file dialogs' start folders and the chart's opening view, both kept over a
// restart.
#include "app/tmf.h"
#include "chart/chartwidget.h"
#include "link/devicestate.h"
#include "link/instrumenttime.h"
#include "platform/dialogs.h"
#include "platform/journal.h"
#include "platform/journalview.h"
#include "platform/linelistview.h"
#include "results/testidentity.h"
#include "tests/e2e/e2edata.h"
#include "tests/e2e/simprocess.h"
#include "tests/e2e/stationwindow.h"
#include "ui_tmf.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <cmath>

using namespace e2e;

namespace {

double Number(QString text) {
    return text.replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
}

QString LabelText(TMF& window, const char* name) {
    const auto* label = window.findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<missing %1>").arg(QString::fromLatin1(name));
}

// "2 сут 03 ч 15 мин", "12 мин 05 с", "35 с" back to seconds, to the precision the text has.
double PanelSeconds(const QString& text) {
    double seconds = 0;
    const QStringList parts = text.split(QLatin1Char(' '));
    for (qsizetype k = 0; k + 1 < parts.size(); k += 2) {
        const double value = parts[k].toDouble();
        const QString& unit = parts[k + 1];
        seconds += unit == u"сут"   ? value * 86400
                   : unit == u"ч"   ? value * 3600
                   : unit == u"мин" ? value * 60
                                    : value;
    }
    return seconds;
}

} // namespace

class TestE2eOperatorDay : public QObject {
    Q_OBJECT
private slots:
    void identityPanelDialogsAndView();
};

void TestE2eOperatorDay::identityPanelDialogsAndView() {
    const QString address = QStringLiteral("127.0.9.1");
    StationWindow station;
    QVERIFY(station.Ready());
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString resultsFile = QDir(elsewhere.path()).filePath(QStringLiteral("run7.txt"));

    // A measurement every 10 s at 100 times real time: ten records a second.
    SimProcess sim;
    QString why;
    QVERIFY2(sim.Start(QStringLiteral(KVR7_SIM), address,
                       {"--speed", "100", "--meas-period", "10", "--v0", "2.2", "--vinf", "1.2", "--tau",
                        "3000", "--noise", "0", "--init", "0"},
                       why),
             qPrintable(why));
    station.Open(
        SettingsFileBytes({address, true, 0, QStringLiteral("1"), QStringLiteral("5"), 3, QString()}));
    TMF& window = *station.Window();
    QTRY_VERIFY_WITH_TIMEOUT(DevState.Link.LinkAlive, 10000);

    // The results dialog opens in the documents folder, not in the station's working folder.
    QStringList startPaths;
    SetSaveDialogHandler([&](SaveDialogSpec& request) {
        startPaths << request.InitialPath;
        return std::optional<QString>(resultsFile);
    });
    QTRY_VERIFY_WITH_TIMEOUT(window.ui->ButtonSelfRezFile->isEnabled(), 5000);
    QTest::mouseClick(window.ui->ButtonSelfRezFile, Qt::LeftButton);
    QCOMPARE(startPaths.size(), 1);
    QVERIFY2(!startPaths[0].startsWith(station.Path(QString())), qPrintable(startPaths[0]));

    auto* object = window.findChild<QLineEdit*>(QStringLiteral("EditTestObject"));
    auto* note = window.findChild<QLineEdit*>(QStringLiteral("EditTestNote"));
    QVERIFY(object && note);
    object->setText(QStringLiteral("АКБ-17"));
    note->setText(QStringLiteral("после хранения 6 мес"));
    QTRY_VERIFY_WITH_TIMEOUT(window.ui->ButtonSTART1->isEnabled(), 5000);
    QTest::mouseClick(window.ui->ButtonSTART1, Qt::LeftButton);

    // Beside the results file, not in it.
    const std::optional<TestIdentity> kept = ReadTestIdentity(resultsFile);
    QVERIFY(kept);
    QCOMPARE(kept->Object, QStringLiteral("АКБ-17"));
    QCOMPARE(kept->Note, QStringLiteral("после хранения 6 мес"));
    QVERIFY(!kept->Started.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(station.DataLineCount() >= 30, 20000);
    QVERIFY(!object->isEnabled());
    QVERIFY(!ReadFileBytes(resultsFile).contains("АКБ"));

    // The panel at one instant: a pass run now, against the instrument's clock and the list as they stand.
    window.RefreshStatus();
    const QStringList lines = station.DataLines();
    const double first = Number(lines.first().section(QLatin1Char(' '), 0, 0));
    const double last = Number(lines.last().section(QLatin1Char(' '), 0, 0));
    const double now = TicksToDays(DevState.Telemetry.DevTicks);
    const double elapsed = (now - first) * 86400;
    QVERIFY2(std::abs(PanelSeconds(LabelText(window, "LabelTestElapsed")) - elapsed) < 1.0,
             qPrintable(LabelText(window, "LabelTestElapsed")));
    // Five days from the first reading.
    QVERIFY2(std::abs(PanelSeconds(LabelText(window, "LabelTestRemaining")) - (5 * 86400 - elapsed)) < 60,
             qPrintable(LabelText(window, "LabelTestRemaining")));
    const QString lastText = LabelText(window, "LabelTestLast");
    QVERIFY2(lastText.startsWith(lines.last().section(QLatin1Char(' '), 1, 1) + QStringLiteral(" В, ")),
             qPrintable(lastText));
    const QString age = lastText.section(QStringLiteral(", "), 1).chopped(QStringLiteral(" назад").size());
    QVERIFY2(std::abs(PanelSeconds(age) - std::max(0.0, (now - last) * 86400)) < 1.0, qPrintable(lastText));
    QCOMPARE(LabelText(window, "LabelTestWaiting"), QString::number(DevState.Telemetry.EeRecCount));

    // The summary comes once the readings stand still for a second: after the stop.
    QTRY_VERIFY_WITH_TIMEOUT(window.ui->ButtonSTOP1->isEnabled(), 5000);
    QTest::mouseClick(window.ui->ButtonSTOP1, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(DevState.Telemetry.DevMode == 1 && DevState.Telemetry.EeRecCount == 0, 10000);
    // The rate says the span it covers after its unit ("... мВ/сут за 2 мин").
    QTRY_VERIFY_WITH_TIMEOUT(LabelText(window, "LabelTestRate").contains(QStringLiteral(" мВ/сут")), 5000);
    QVERIFY2(LabelText(window, "LabelTestProjection") != QStringLiteral("—"),
             qPrintable(LabelText(window, "LabelTestProjection")));
    QVERIFY(window.TestSummaryText().startsWith(
        QStringLiteral("Объект испытания: АКБ-17\nПримечание: после хранения 6 мес\n")));

    // The CSV's comments, and the journal's lines of the test.
    const QString csv = QDir(elsewhere.path()).filePath(QStringLiteral("run7.csv"));
    SetSaveDialogHandler([&](SaveDialogSpec& request) {
        startPaths << request.InitialPath;
        return std::optional<QString>(csv);
    });
    window.ExportResultsCsv();
    // The stop let the results file go: nothing to put the CSV beside, and not the working folder either.
    QVERIFY2(!startPaths.last().startsWith(station.Path(QString())), qPrintable(startPaths.last()));
    const QString csvText = QString::fromUtf8(ReadFileBytes(csv));
    QVERIFY2(csvText.contains(QStringLiteral(
                 "\"# Объект испытания: АКБ-17\"\r\n\"# Примечание: после хранения 6 мес\"\r\n")),
             qPrintable(csvText.left(400)));
    // The journal reaches its file within a second of its last line.
    const auto journalText = [&] {
        return QString::fromUtf8(ReadFileBytes(station.Path(EventJournal::FileName())));
    };
    QTRY_VERIFY_WITH_TIMEOUT(journalText().contains(QStringLiteral("Оператор прекращает испытание")), 5000);
    const QString journal = journalText();
    QVERIFY2(
        journal.contains(QStringLiteral("Оператор начинает испытание")) &&
            journal.contains(QStringLiteral("файл результатов «%1», объект «АКБ-17» (после хранения 6 мес)")
                                 .arg(QDir::toNativeSeparators(resultsFile))),
        qPrintable(journal));
    QVERIFY2(journal.contains(QStringLiteral("начал испытание")) &&
                 journal.count(QStringLiteral(", объект «АКБ-17»")) >= 3,
             qPrintable(journal));

    // The same lines in the station's own view of its journal, with the journal's path.
    window.ShowJournal();
    auto* view = window.findChild<JournalView*>();
    QVERIFY(view);
    QVERIFY(view->Text().contains(QStringLiteral("объект «АКБ-17»")));
    const auto* path = view->findChild<QLabel*>(QStringLiteral("LabelJournalPath"));
    QVERIFY(path && path->text().contains(QDir::toNativeSeparators(station.Path(EventJournal::FileName()))));
    view->close();

    // The picture dialog: the object's name and the day, as PNG, in the folder of the last picture.
    const QString pictures = QDir(elsewhere.path()).filePath(QStringLiteral("pictures"));
    QVERIFY(QDir().mkpath(pictures));
    SetSaveDialogHandler([&](SaveDialogSpec& request) {
        startPaths << request.InitialPath;
        return std::optional<QString>(QDir(pictures).filePath(QStringLiteral("chart.png")));
    });
    QTest::mouseClick(window.ui->ButtonSaveChartCHDCHPct, Qt::LeftButton);
    const QString pictureName =
        QStringLiteral("АКБ-17 %1.png").arg(QDate::currentDate().toString(Qt::ISODate));
    QCOMPARE(QFileInfo(startPaths.last()).fileName(), pictureName);
    QVERIFY(QFileInfo::exists(QDir(pictures).filePath(QStringLiteral("chart.png"))));

    // The chart to open on the whole test, from its menu's entry.
    QCOMPARE(window.ui->ChartCHDCH->View(), ChartWidget::TimeView::Fitted);
    window.SetChartOpensWholeTest(true);
    QCOMPARE(window.ui->ChartCHDCH->View(), ChartWidget::TimeView::WholeTest);

    // The next run of the station: the file's identity, the entries for the next test, the picture
    // folder and the opening view are all still there.
    SetSaveDialogHandler({});
    QVERIFY2(sim.Stop(why), qPrintable(why));
    const QByteArray settings = ReadFileBytes(station.Path(QStringLiteral("Settings.bin")));
    station.Close();
    QByteArray next = settings;
    // The results file was let go after the stop; name it again as an operator would find it.
    next.replace("\r\n\r\n0\r\n", ("\r\n" + resultsFile.toUtf8() + "\r\n0\r\n"));
    station.Open(next);
    TMF& again = *station.Window();
    QCOMPARE(again.findChild<QLineEdit*>(QStringLiteral("EditTestObject"))->text(), QStringLiteral("АКБ-17"));
    QCOMPARE(again.findChild<QLineEdit*>(QStringLiteral("EditTestNote"))->text(),
             QStringLiteral("после хранения 6 мес"));
    QVERIFY(again.CurrentTestIdentity() && again.CurrentTestIdentity()->Object == QStringLiteral("АКБ-17"));
    QCOMPARE(again.ui->ChartCHDCH->View(), ChartWidget::TimeView::WholeTest);
    SetSaveDialogHandler([&](SaveDialogSpec& request) {
        startPaths << request.InitialPath;
        return std::optional<QString>();
    });
    QTest::mouseClick(again.ui->ButtonSaveChartCHDCHPct, Qt::LeftButton);
    QCOMPARE(QFileInfo(startPaths.last()).absolutePath(), pictures);
    SetSaveDialogHandler({});
}

QTEST_MAIN(TestE2eOperatorDay)
#include "test_e2e_operatorday.moc"
