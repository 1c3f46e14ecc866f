// The journal's events as the instrument's state changes: scripted sequences of what the receive loop
// and the watchdog leave in DevState, and the lines and notices that come of them.
#include "app/stationevents.h"
#include "link/devicestate.h"
#include "link/instrumenttime.h"
#include "platform/numtext.h"

#include <QTest>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

struct Script {
    QStringList Lines;
    QStringList Notices;
    qint64 NowMs = 0;
    std::optional<std::int64_t> FirstTicks;
    // The address the socket dials.
    QString Address = u"10.0.0.7"_s;
    StationEvents Events;

    Script()
        : Events(StationEventHooks{
              [this](const QString& text) { Lines.append(text); },
              [this](const QString& title, const QString& text) { Notices.append(title + u" | "_s + text); },
              [this] { return Address; }, [this] { return NowMs; }, [this] { return FirstTicks; },
              [] { return QString(); }}) {}

    // A live frame: the mode and the number of records the instrument holds.
    void Live(int mode, int held) {
        Frame();
        DevState.Telemetry.DevMode = std::uint8_t(mode);
        DevState.Telemetry.EeRecCount = std::uint16_t(held);
        Events.Observe();
    }
    // A record frame taken and stored; `held` counts it.
    void Record(std::uint16_t index, std::int64_t ticks, std::uint16_t reading, int held) {
        Frame();
        DevState.Telemetry.EeRecCount = std::uint16_t(held);
        Events.RecordStored(index, ticks, reading);
        Events.Observe();
    }
    void Lost() {
        DevState.Link.LinkAlive = false;
        DevState.Link.SilenceCount = 25;
        Events.Observe();
    }
    // Watchdog ticks while the link is down, or silent ticks while it is up, `ms` later.
    void Wait(qint64 ms) {
        NowMs += ms;
        DevState.Link.SilenceCount =
            std::uint8_t(std::min<qint64>(25, DevState.Link.SilenceCount + ms / 100));
        Events.Observe();
    }
    void Frame() {
        DevState.Link.LinkAlive = true;
        DevState.Link.SilenceCount = 0;
    }
    QStringList TakeLines() { return std::exchange(Lines, {}); }
};

} // namespace

class TestStationEvents : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { SetStationLocale(QLocale::c()); }
    void init() { DevState = DeviceState{}; }
    void uploadsAndLinkLoss();
    void testEnds_data();
    void testEnds();
    void testEndsAtItsFirstReading();
    void recordsWaitingForTheFile();
    void addressSwitchedWithinTheWatchdogTime();
    void durationText_data();
    void durationText();
};

void TestStationEvents::uploadsAndLinkLoss() {
    Script s;
    s.Live(1, 3);
    s.Record(1, 0, 1250, 3);
    s.Record(2, 60 * TicksPerSecond, 1240, 2);
    s.Record(3, 120 * TicksPerSecond, 1230, 1);
    s.Live(1, 0);
    QCOMPARE(s.TakeLines(),
             QStringList(
                 {u"Связь с прибором 10.0.0.7 установлена: режим «ПРОСТОЙ», показаний в памяти прибора: 3"_s,
                  u"Принято показаний: 3 (записи № 1–3, время прибора 0.00000000–0.00138889 сут.)"_s}));

    // Lost in the middle of the next upload: what was taken is written with what is left.
    s.Live(1, 4);
    s.Record(4, 180 * TicksPerSecond, 1220, 4);
    s.Record(5, 240 * TicksPerSecond, 1210, 3);
    s.Lost();
    QCOMPARE(
        s.TakeLines(),
        QStringList({u"Связь с прибором 10.0.0.7 потеряна"_s,
                     u"Принято показаний: 2 (записи № 4–5, время прибора 0.00208333–0.00277778 сут.); приём "
                     u"прерван потерей связи, в приборе осталось показаний: 3"_s}));

    // One notice once the link has been down for the set time, however long it stays down.
    s.Wait(LinkDownNoticeMs - 1);
    QVERIFY(s.Lines.isEmpty());
    s.Wait(1);
    s.Wait(LinkDownNoticeMs);
    QCOMPARE(s.TakeLines(), QStringList{u"Связи с прибором 10.0.0.7 нет уже 00:05:00"_s});
    QCOMPARE(s.Notices,
             QStringList{u"Саморазряд: нет связи с прибором | Связи с прибором 10.0.0.7 нет уже 00:05:00"_s});

    s.Live(1, 3);
    QCOMPARE(s.TakeLines(),
             QStringList{u"Связь с прибором 10.0.0.7 восстановлена после 00:10:00 без связи: режим "
                         u"«ПРОСТОЙ», показаний в памяти прибора: 3"_s});
    // A short loss is journaled and tells the operator nothing.
    s.Lost();
    s.Wait(LinkDownNoticeMs / 2);
    s.Live(1, 3);
    QCOMPARE(s.TakeLines().size(), 2);
    QCOMPARE(s.Notices.size(), 1);
}

void TestStationEvents::testEnds_data() {
    QTest::addColumn<std::uint16_t>("lastReading");
    QTest::addColumn<std::int64_t>("elapsedTicks");
    QTest::addColumn<bool>("firstKnown");
    QTest::addColumn<QString>("reason");

    // The task: end voltage 625 ADC units (1 V), end time one hour.
    const std::int64_t hour = 3600 * TicksPerSecond;
    QTest::newRow("at the end voltage")
        << std::uint16_t(625) << hour / 2 << true
        << u"напряжение 1.000 В достигло заданного напряжения окончания 1.000 В"_s;
    QTest::newRow("below it, first reading unknown")
        << std::uint16_t(600) << std::int64_t(0) << false
        << u"напряжение 0.960 В достигло заданного напряжения окончания 1.000 В"_s;
    QTest::newRow("at the end time") << std::uint16_t(700) << hour << true
                                     << u"истекло заданное время окончания 01:00:00"_s;
    // The first reading's time comes back from a line rounded to 10^-8 days.
    QTest::newRow("end time within the rounding")
        << std::uint16_t(700) << hour - 10 << true << u"истекло заданное время окончания 01:00:00"_s;
    QTest::newRow("neither") << std::uint16_t(700) << hour - 60 * TicksPerSecond << true
                             << u"причину по данным прибора установить нельзя"_s;
    QTest::newRow("first reading unknown")
        << std::uint16_t(700) << hour << false << u"причину по данным прибора установить нельзя"_s;
}

void TestStationEvents::testEnds() {
    QFETCH(std::uint16_t, lastReading);
    QFETCH(std::int64_t, elapsedTicks);
    QFETCH(bool, firstKnown);
    QFETCH(QString, reason);

    const std::int64_t start = 1000 * TicksPerSecond;
    Script s;
    if (firstKnown) s.FirstTicks = start;
    DevState.Telemetry.UEndDev = 625;
    DevState.Telemetry.TEndDev = 3600 * TicksPerSecond;
    s.Live(1, 0);
    s.Live(2, 0);
    // Readings taken one at a time as they are measured are one upload until the test ends.
    s.Record(1, start, 1000, 1);
    s.Live(3, 0);
    s.Record(2, start + elapsedTicks / 2, 900, 1);
    s.Live(2, 0);
    // The instrument reports the end before its last reading has come: the line waits for it.
    s.Live(5, 1);
    QCOMPARE(s.Lines.size(), 2);
    s.Record(3, start + elapsedTicks, lastReading, 1);
    s.Live(5, 0);
    QCOMPARE(
        s.TakeLines(),
        QStringList(
            {u"Связь с прибором 10.0.0.7 установлена: режим «ПРОСТОЙ», показаний в памяти прибора: 0"_s,
             u"Прибор 10.0.0.7 начал испытание: напряжение окончания 1.000 В, время окончания 01:00:00"_s,
             u"Принято показаний: 3 (записи № 1–3, время прибора %1–%2 сут.)"_s.arg(
                 u"0.01157407"_s,
                 QString::number(double(start + elapsedTicks) / TicksPerSecond / SecondsPerDay, 'f', 8)),
             u"Испытание завершено прибором 10.0.0.7: "_s + reason}));
    QCOMPARE(s.Notices,
             QStringList{u"Саморазряд: испытание завершено | Прибор 10.0.0.7: "_s + reason + u"."_s});

    // Leaving the finished state and a stop of the next test are no finish.
    s.Live(1, 0);
    s.Live(2, 0);
    s.Live(1, 0);
    QCOMPARE(s.TakeLines().last(), u"Испытание на приборе 10.0.0.7 прекращено, прибор в режиме «ПРОСТОЙ»"_s);
    QCOMPARE(s.Notices.size(), 1);
}

// A test started with the object already below its end voltage: its first and only reading is stored
// before a live frame shows it running, and is why it ended.
void TestStationEvents::testEndsAtItsFirstReading() {
    const std::int64_t start = 1000 * TicksPerSecond;
    Script s;
    DevState.Telemetry.UEndDev = 625;
    DevState.Telemetry.TEndDev = 3600 * TicksPerSecond;
    s.Live(1, 0);
    // A reading of an earlier test, then the new test's list.
    s.Record(1, start - 600 * TicksPerSecond, 600, 0);
    s.FirstTicks = start;
    s.Record(1, start, 600, 0);
    s.Live(2, 0);
    s.Live(5, 0);
    QCOMPARE(s.TakeLines().last(), u"Испытание завершено прибором 10.0.0.7: напряжение 0.960 В достигло "
                                   u"заданного напряжения окончания 1.000 В"_s);

    // The next test: the reading of the one before is no reason of its end.
    s.Live(1, 0);
    s.FirstTicks.reset();
    s.Live(2, 0);
    s.Live(5, 0);
    QCOMPARE(s.TakeLines().last(),
             u"Испытание завершено прибором 10.0.0.7: причину по данным прибора установить нельзя"_s);
}

void TestStationEvents::recordsWaitingForTheFile() {
    Script s;
    s.Live(1, 2);
    s.TakeLines();
    DevState.Link.RecordWaitReason = RecordWait::NoFile;
    s.Live(1, 2);
    DevState.Files.SelfRezFileName = u"/data/замер.txt"_s;
    DevState.Link.RecordWaitReason = RecordWait::SaveFailed;
    s.Live(1, 2);
    DevState.Link.RecordWaitReason = RecordWait::None;
    s.Record(1, 0, 1000, 2);
    DevState.Link.RecordWaitReason = RecordWait::SaveFailed;
    s.Live(1, 1);
    DevState.Link.RecordWaitReason = RecordWait::FileBusy;
    s.Live(1, 1);
    // The instrument let go of the records without the file taking them.
    DevState.Link.RecordWaitReason = RecordWait::None;
    s.Live(1, 0);
    QCOMPARE(
        s.TakeLines(),
        QStringList({u"Показания ждут в приборе: файл результатов не выбран"_s,
                     u"Файл результатов «/data/замер.txt» не удалось сохранить: показания ждут в приборе"_s,
                     u"Показания снова записываются в файл результатов"_s,
                     u"Файл результатов «/data/замер.txt» не удалось сохранить: показания ждут в приборе"_s,
                     u"Файл результатов «/data/замер.txt» ведёт другая станция: показания ждут в приборе"_s,
                     u"Показаний, ждущих записи, в приборе больше нет"_s,
                     u"Принято показаний: 1 (записи № 1–1, время прибора 0.00000000–0.00000000 сут.)"_s}));
}

// The operator disconnects and dials another instrument before the watchdog declares the first link lost:
// the journal says the first link is gone and the second one up, and later lines name the second.
void TestStationEvents::addressSwitchedWithinTheWatchdogTime() {
    Script s;
    s.Address = u"127.0.0.160"_s;
    s.Live(2, 0);
    s.Wait(1000);
    // The socket dials the new address; its frames come before the loss was declared.
    s.Address = u"127.0.0.161"_s;
    s.Wait(500);
    QCOMPARE(s.Lines.size(), 1);
    s.Live(1, 0);
    s.Wait(300);
    s.Lost();
    QCOMPARE(s.TakeLines(),
             QStringList({u"Связь с прибором 127.0.0.160 установлена: режим «В РАБОТЕ», показаний в памяти "
                          u"прибора: 0"_s,
                          u"Связь с прибором 127.0.0.160 потеряна"_s,
                          u"Связь с прибором 127.0.0.161 установлена: режим «ПРОСТОЙ», показаний в памяти "
                          u"прибора: 0"_s,
                          u"Связь с прибором 127.0.0.161 потеряна"_s}));
}

void TestStationEvents::durationText_data() {
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << u"00:00:00"_s;
    QTest::newRow("under an hour, truncated") << 3599.9 << u"00:59:59"_s;
    QTest::newRow("a day and more") << 90061.0 << u"1 сут 01:01:01"_s;
    QTest::newRow("negative (a clock step)") << -5.0 << u"00:00:00"_s;
}

void TestStationEvents::durationText() {
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(ElapsedClockText(seconds), text);
}

QTEST_MAIN(TestStationEvents)
#include "test_stationevents.moc"
