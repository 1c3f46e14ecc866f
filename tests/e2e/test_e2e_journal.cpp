// The event journal after a scripted session of the real window with the real simulator: start-up,
// an upload of records left in the instrument, the link lost for longer than the notice time and
// restored, a test started by the operator that the instrument ends on its end voltage, a stop, the
// close. And the desktop notices the operator gets meanwhile.
#include "app/stationevents.h"
#include "app/tmf.h"
#include "link/devicestate.h"
#include "platform/desktopnotice.h"
#include "platform/dialogs.h"
#include "tests/e2e/e2edata.h"
#include "tests/e2e/simprocess.h"
#include "tests/e2e/stationwindow.h"
#include "ui_tmf.h"

#include <QDir>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

using namespace e2e;
using namespace Qt::StringLiterals;

namespace {

// How long the link was down depends on the machine's pace; that it is told does not.
QString WithoutDurations(QString line) {
    static const QRegularExpression duration(u"\\d\\d:\\d\\d:\\d\\d"_s);
    if (line.contains(u"связ"_s, Qt::CaseInsensitive)) line.replace(duration, u"ЧЧ:ММ:СС"_s);
    return line;
}

} // namespace

class TestE2eJournal : public QObject {
    Q_OBJECT
private slots:
    void sessionWithLinkLoss();
};

void TestE2eJournal::sessionWithLinkLoss() {
    const QString address = u"127.0.8.1"_s;
    const int preload = 5;
    const double periodSeconds = 10.0;
    StationWindow station;
    QVERIFY(station.Ready());
    const QString resultsFile = station.Path(u"results.txt"_s);
    QVERIFY(WriteFileBytes(resultsFile, ResultsFileBytes({ResultsHeaderText()})));

    // Some 40 frames after the connection (the preloaded records among them) the instrument falls
    // silent for 5 s: the link is declared lost after 2.5 s, the notice (its delay shortened to 1 s)
    // comes 1.5 s before the frames do. A re-dial meanwhile changes nothing the journal tells.
    SimProcess sim;
    QString why;
    QVERIFY2(sim.Start(QStringLiteral(KVR7_SIM), address,
                       {"--preload", QString::number(preload), "--meas-period",
                        QString::number(periodSeconds), "--speed", "200", "--v0", "2", "--vinf", "0.5",
                        "--tau", "300", "--noise", "0", "--init", "0", "--silence", "40:5"},
                       why),
             qPrintable(why));

    QStringList notices;
    SetDesktopNoticeHandler(
        [&](const QString& title, const QString& text) { notices.append(title + u" | "_s + text); });
    const qint64 noticeMs = std::exchange(LinkDownNoticeMs, 1000);
    // Also when a check fails: the window, closed after this goes, must not reach the list.
    const auto restore = qScopeGuard([&] {
        station.Close();
        LinkDownNoticeMs = noticeMs;
        SetDesktopNoticeHandler({});
    });

    station.Open(SettingsFileBytes({address, true, 0, "1", "1", 2, resultsFile}));
    TMF& window = *station.Window();
    QTRY_VERIFY_WITH_TIMEOUT(station.DataLines().size() == preload && DevState.Telemetry.EeRecCount == 0,
                             15000);
    QTRY_VERIFY_WITH_TIMEOUT(!DevState.Link.LinkAlive, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(DevState.Link.LinkAlive, 10000);
    QCOMPARE(notices.size(), 1);

    // With the upload done and no test running, the station has let go of the file: the operator
    // chooses it again, and the file starts over from its header.
    SetSaveDialogHandler([&](SaveDialogSpec&) { return std::optional<QString>(resultsFile); });
    QTRY_VERIFY_WITH_TIMEOUT(window.ui->ButtonSelfRezFile->isEnabled(), 5000);
    QTest::mouseClick(window.ui->ButtonSelfRezFile, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(window.ui->ButtonSTART1->isEnabled(), 5000);
    QTest::mouseClick(window.ui->ButtonSTART1, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(DevState.Telemetry.DevMode == 5 && DevState.Telemetry.EeRecCount == 0, 20000);
    const qsizetype taken = station.DataLines().size();
    QTRY_COMPARE_WITH_TIMEOUT(notices.size(), 2, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(window.ui->ButtonSTOP1->isEnabled(), 5000);
    QTest::mouseClick(window.ui->ButtonSTOP1, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(int(DevState.Telemetry.DevMode), 1, 5000);
    const QString lastLine = station.DataLines().last();
    station.Close();
    QVERIFY2(sim.Stop(why), qPrintable(why));

    const QByteArray bytes = ReadFileBytes(station.Path(u"kvr7-journal.txt"_s));
    QVERIFY(bytes.endsWith('\n'));
    QStringList lines;
    static const QRegularExpression stamp(u"^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d (.+)$"_s);
    for (const QString& line : QString::fromUtf8(bytes).split(u'\n', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = stamp.match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line));
        lines.append(m.captured(1));
    }

    // The readings of the test come one at a time as they are measured, or a few together when the
    // instrument measures faster than they are taken: one or more upload lines, all of them together
    // the readings of the test, numbered on from the preloaded ones.
    static const QRegularExpression upload(u"^Принято показаний: (\\d+) \\(записи № (\\d+)–(\\d+), .*\\)$"_s);
    int testReadings = 0;
    int nextIndex = preload + 1;
    QStringList events;
    bool started = false;
    for (const QString& line : lines) {
        const QRegularExpressionMatch m = upload.match(line);
        if (started && m.hasMatch()) {
            QCOMPARE(m.captured(2).toInt(), nextIndex);
            nextIndex = m.captured(3).toInt() + 1;
            testReadings += m.captured(1).toInt();
            continue;
        }
        started = started || line.startsWith(u"Прибор %1 начал испытание"_s.arg(address));
        events.append(WithoutDurations(line));
    }
    QCOMPARE(testReadings, int(taken));

    const QString folder = QDir::toNativeSeparators(QFileInfo(resultsFile).absolutePath());
    // The journal names files as the system writes them: with backslashes on Windows.
    const QString shownFile = QDir::toNativeSeparators(resultsFile);
    const QString volts = VoltsText(625, 625.0f);
    const QString lastVolts = lastLine.section(u' ', 1);
    const std::int64_t period = PeriodTicks(periodSeconds);
    const QStringList expected = {
        u"Станция запущена, версия 1.0, рабочая папка %1"_s.arg(folder),
        u"Файл результатов «%1», показаний в списке: 0"_s.arg(shownFile),
        u"Связь с прибором %1 установлена: режим «ПРОСТОЙ», показаний в памяти прибора: %2"_s.arg(address)
            .arg(preload),
        u"Принято показаний: %1 (записи № 1–%1, время прибора %2–%3 сут.)"_s.arg(preload).arg(
            DaysText(0), DaysText((preload - 1) * period)),
        u"Связь с прибором %1 потеряна"_s.arg(address),
        u"Связи с прибором %1 нет уже ЧЧ:ММ:СС"_s.arg(address),
        u"Связь с прибором %1 восстановлена после ЧЧ:ММ:СС без связи: режим «ПРОСТОЙ», показаний в памяти прибора: 0"_s
            .arg(address),
        u"Выбран файл результатов «%1»"_s.arg(shownFile),
        u"Оператор начинает испытание на приборе %1: диапазон 3В, напряжение окончания 1 В, время окончания "
        u"1 "
        u"ч, файл результатов «%2»"_s.arg(address, shownFile),
        u"Прибор %1 начал испытание: напряжение окончания %2 В, время окончания 01:00:00"_s.arg(address,
                                                                                                volts),
        u"Испытание завершено прибором %1: напряжение %2 В достигло заданного напряжения окончания %3 В"_s
            .arg(address, lastVolts, volts),
        u"Оператор прекращает испытание на приборе %1"_s.arg(address),
        u"Станция закрыта"_s,
    };
    QCOMPARE(events, expected);
    notices[0] = WithoutDurations(notices[0]);
    QCOMPARE(notices,
             QStringList(
                 {u"Саморазряд: нет связи с прибором | Связи с прибором %1 нет уже ЧЧ:ММ:СС"_s.arg(address),
                  u"Саморазряд: испытание завершено | Прибор %1: напряжение %2 В достигло заданного "
                  u"напряжения окончания %3 В."_s.arg(address, lastVolts, volts)}));
}

QTEST_MAIN(TestE2eJournal)
#include "test_e2e_journal.moc"
