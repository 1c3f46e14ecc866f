// The simulated instrument's behaviour, driven tick by tick without a network or a clock.
#include "sim/instrument.h"

#include <QTest>

#include <cmath>

namespace {

constexpr std::int64_t Minute = 60 * TicksPerSecond;

// With no noise and a measurement each minute, readings and record counts can be worked out
// exactly; the other settings keep the defaults of Config.
Instrument::Config Quiet() {
    Instrument::Config c;
    c.MeasPeriodTicks = std::uint32_t(Minute);
    c.NoiseVolts = 0.0;
    return c;
}

CommandFrame Command(std::uint8_t byte1, std::uint8_t byte2, std::uint8_t byte3, std::uint64_t tEnd = 0,
                     std::uint16_t uEnd = 0) {
    CommandFrame c;
    c.Byte1 = byte1;
    c.Byte2 = byte2;
    c.Byte3 = byte3;
    c.TEnd = tEnd;
    c.UEnd = uEnd;
    c.UScale = {625.0f, 125.0f, 25.0f, 5.0f};
    return c;
}

constexpr std::uint8_t Level1 = CommandBits::Manual1High | CommandBits::Manual1Low;
constexpr std::uint8_t Level3 = CommandBits::Manual3;
constexpr std::uint8_t AllDividersOff = CommandBits::Div5Off | CommandBits::Div25Off | CommandBits::Div125Off;

// Rounds to the nearest count, as the tests expect of the instrument: 2.2 V gives 1375 at 625
// counts per volt, 275 at 125 and 55 at 25.
std::uint16_t Adc(double volts, double coefficient) {
    return std::uint16_t(std::lround(volts * coefficient));
}

} // namespace

// Each test builds its own Instrument and plays both clock and station: AdvanceTo moves time by
// hand, in ticks, and ApplyCommand delivers a command at the tick reached.
class TestSimInstrument : public QObject {
    Q_OBJECT
private slots:
    void modeZeroUntilInitialisedThenIdle();
    void manualLevelNeedsAllThreeBits_data();
    void manualLevelNeedsAllThreeBits();
    void startRunsTestAndStopReturnsToIdle();
    void testEnds_data();
    void testEnds();
    void manualRequests_data();
    void manualRequests();
    void recordRepeatedUntilItsIndexIsEchoed();
    void statusFlags1_data();
    void statusFlags1();
    void alarmsClearedByNextStart();
    void recordIndexSkipsZeroOnWrap();
    void clockRestartLeavesTestTiming();
};

void TestSimInstrument::modeZeroUntilInitialisedThenIdle() {
    Instrument m(Quiet());
    QCOMPARE(m.LiveFrame().Mode, std::uint8_t(0));
    m.AdvanceTo(TicksPerSecond / 2);
    QCOMPARE(m.Mode(), std::uint8_t(0));
    m.EndInitialisation();
    const TelemetryFrame f = m.LiveFrame();
    QCOMPARE(f.Mode, std::uint8_t(1));
    QCOMPARE(f.Ticks, std::uint64_t(TicksPerSecond / 2));
    QCOMPARE(f.StatusFlags2, StatusBits::KeyU);
    QCOMPARE(f.Adc, Adc(2.2, 625.0));
    QCOMPARE(f.MeasPeriod, std::uint32_t(Minute));
    QCOMPARE(f.RecordIndex, std::uint16_t(0));
}

// Manual mode is 4 and idle is 1. The level is spread over two bits of byte 1 and one of byte 3,
// and each row with a bit left out must stay idle.
void TestSimInstrument::manualLevelNeedsAllThreeBits_data() {
    QTest::addColumn<int>("byte1");
    QTest::addColumn<int>("byte3");
    QTest::addColumn<int>("mode");
    QTest::newRow("all three") << int(Level1) << int(Level3) << 4;
    QTest::newRow("byte 1 only") << int(Level1) << 0 << 1;
    QTest::newRow("bit 7 and byte 3") << int(CommandBits::Manual1High) << int(Level3) << 1;
    QTest::newRow("bit 0 and byte 3") << int(CommandBits::Manual1Low) << int(Level3) << 1;
    QTest::newRow("byte 3 only") << 0 << int(Level3) << 1;
}

void TestSimInstrument::manualLevelNeedsAllThreeBits() {
    QFETCH(int, byte1);
    QFETCH(int, byte3);
    QFETCH(int, mode);
    Instrument m(Quiet());
    m.EndInitialisation();
    m.ApplyCommand(Command(std::uint8_t(byte1), 0, std::uint8_t(byte3)));
    QCOMPARE(int(m.Mode()), mode);
    // The level has to be present in each command: the first frame without it drops the instrument
    // back to idle.
    m.ApplyCommand(Command(0, 0, 0));
    QCOMPARE(int(m.Mode()), 1);
}

void TestSimInstrument::startRunsTestAndStopReturnsToIdle() {
    Instrument m(Quiet());
    m.EndInitialisation();
    m.AdvanceTo(10 * TicksPerSecond);
    // "15В": divider 1:5 on, the others off; the task travels in the same frame.
    m.ApplyCommand(Command(CommandBits::Div5On | CommandBits::Div25Off | CommandBits::Div125Off, 0,
                           CommandBits::Start, 30 * Minute, 200));
    // Advancing to the current tick moves no time but lets the measurement due at the start take
    // place.
    m.AdvanceTo(10 * TicksPerSecond);
    QCOMPARE(m.Mode(), std::uint8_t(2));
    // LiveFrame changes state: the first frame after a measurement reports mode 3 and the next one
    // 2 again, while Mode() stays at 2. The frame is therefore kept in f rather than fetched anew
    // for each check.
    TelemetryFrame f = m.LiveFrame();
    QCOMPARE(f.Mode, std::uint8_t(3)); // the measurement taken at the start
    QCOMPARE(f.StatusFlags2, std::uint8_t(StatusBits::Div5 | StatusBits::KeyU));
    QCOMPARE(f.TEnd, std::uint64_t(30 * Minute));
    QCOMPARE(f.UEnd, std::uint16_t(200));
    QCOMPARE(f.EeRecCount, std::uint16_t(1));
    // The divider switched on by the start frame already applies to the first measurement: 2.2 V
    // at 125 counts per volt is stored as 275, not 1375.
    QCOMPARE(m.Eeprom().front().Adc, Adc(2.2, 125.0));
    QCOMPARE(m.Eeprom().front().Ticks, std::uint64_t(10 * TicksPerSecond));
    QCOMPARE(m.LiveFrame().Mode, std::uint8_t(2));

    // The minute counts from the start at 10 seconds, not from tick 0, and one tick short of it
    // nothing new is stored.
    m.AdvanceTo(10 * TicksPerSecond + Minute - 1);
    QCOMPARE(m.Eeprom().size(), std::size_t(1));
    m.AdvanceTo(10 * TicksPerSecond + Minute);
    QCOMPARE(m.Eeprom().size(), std::size_t(2));
    QCOMPARE(m.LiveFrame().Mode, std::uint8_t(3));

    // A second start while running changes nothing; the manual level does not leave the test either.
    m.ApplyCommand(Command(Level1 | AllDividersOff, 0, CommandBits::Start | Level3, Minute, 5));
    QCOMPARE(m.Mode(), std::uint8_t(2));
    QCOMPARE(m.TaskTEnd(), std::uint64_t(30 * Minute));
    QCOMPARE(m.StatusFlags2(), std::uint8_t(StatusBits::KeyU)); // dividers follow the manual level, though

    m.ApplyCommand(Command(AllDividersOff, 0, CommandBits::Stop));
    QCOMPARE(m.Mode(), std::uint8_t(1));
    m.AdvanceTo(10 * Minute);
    QCOMPARE(m.Eeprom().size(), std::size_t(2));
    QCOMPARE(m.NextEventTicks(), std::int64_t(-1));
}

// Each row gives a task and the records it must leave behind. The one taken at the start counts,
// so 22 full minutes make 23 records.
void TestSimInstrument::testEnds_data() {
    QTest::addColumn<bool>("keyClosed");
    QTest::addColumn<qint64>("tEnd");
    QTest::addColumn<int>("uEnd");
    QTest::addColumn<int>("records");
    QTest::addColumn<qint64>("lastTicks");
    QTest::addColumn<int>("lastAdc");

    // The voltage falls from 2.2 V towards 1.2 V with a time constant of one hour. After 21
    // minutes it reads 1190 counts and after 22 minutes 1183, on either side of the 1.9 V limit
    // used below.
    auto volts = [](double seconds) { return 1.2 + std::exp(-seconds / 3600.0); };
    // Readings at 0, 60 and 120 seconds are followed by a closing one at 150, although no regular
    // measurement was due then.
    QTest::newRow("end time between measurements")
        << true << qint64(150 * TicksPerSecond) << 0 << 4 << qint64(150 * TicksPerSecond)
        << int(Adc(volts(150), 625));
    // Here the closing reading and the regular one fall on the same tick and give one record, so
    // 0, 1 and 2 minutes make three.
    QTest::newRow("end time on a measurement")
        << true << qint64(2 * Minute) << 0 << 3 << qint64(2 * Minute) << int(Adc(volts(120), 625));
    QTest::newRow("zero end time") << true << qint64(0) << 0 << 1 << qint64(0) << int(Adc(2.2, 625));
    // 1.9 V: the curve passes it between 21 and 22 minutes, so the 22nd-minute reading ends the test.
    QTest::newRow("end voltage") << true << qint64(24 * 60 * Minute) << int(Adc(1.9, 625)) << 23
                                 << qint64(22 * Minute) << int(Adc(volts(22 * 60), 625));
    // A reading of 0 is below the end voltage of 10, so the first measurement already ends the
    // test.
    QTest::newRow("open key reads 0") << false << qint64(60 * Minute) << 10 << 1 << qint64(0) << 0;
}

void TestSimInstrument::testEnds() {
    QFETCH(bool, keyClosed);
    QFETCH(qint64, tEnd);
    QFETCH(int, uEnd);
    QFETCH(int, records);
    QFETCH(qint64, lastTicks);
    QFETCH(int, lastAdc);

    Instrument::Config config = Quiet();
    config.KeyClosed = keyClosed;
    Instrument m(config);
    m.EndInitialisation();
    m.ApplyCommand(Command(AllDividersOff, 0, CommandBits::Start, std::uint64_t(tEnd), std::uint16_t(uEnd)));
    m.AdvanceTo(48 * 60 * Minute);
    QCOMPARE(m.Mode(), std::uint8_t(5));
    QCOMPARE(int(m.Eeprom().size()), records);
    QCOMPARE(qint64(m.Eeprom().back().Ticks), lastTicks);
    QCOMPARE(int(m.Eeprom().back().Adc), lastAdc);
    QCOMPARE(m.NextEventTicks(), std::int64_t(-1));

    // A finished test is left for idle by a start, which does not begin a new one; the next start does.
    m.ApplyCommand(Command(AllDividersOff, 0, CommandBits::Start, Minute, 0));
    QCOMPARE(m.Mode(), std::uint8_t(1));
    QCOMPARE(int(m.Eeprom().size()), records);
    m.ApplyCommand(Command(AllDividersOff, 0, CommandBits::Start, 10 * Minute, 0));
    QCOMPARE(m.Mode(), std::uint8_t(2));
    m.ApplyCommand(Command(AllDividersOff, 0, CommandBits::Stop));
    QCOMPARE(m.Mode(), std::uint8_t(1));
}

// Each row sends one command, with or without the manual level, and gives the status bits, stored
// coefficients and reading expected after it. Where on and off arrive together, off wins.
void TestSimInstrument::manualRequests_data() {
    QTest::addColumn<bool>("manual");
    QTest::addColumn<int>("byte1");
    QTest::addColumn<int>("byte2");
    QTest::addColumn<int>("byte3");
    QTest::addColumn<float>("coefficient"); // sent for every element
    QTest::addColumn<int>("status2");
    QTest::addColumn<QList<float>>("stored");
    QTest::addColumn<int>("adc");

    const QList<float> initial{625.0f, 125.0f, 25.0f, 5.0f};
    const int key = StatusBits::KeyU;
    QTest::newRow("key off needs the manual level")
        << false << 0 << 0 << int(CommandBits::KeyOff) << 625.0f << key << initial << int(Adc(2.2, 625));
    QTest::newRow("key off") << true << 0 << 0 << int(CommandBits::KeyOff) << 625.0f << 0 << initial << 0;
    QTest::newRow("key on and off at once: off")
        << true << 0 << 0 << int(CommandBits::KeyOn | CommandBits::KeyOff) << 625.0f << 0 << initial << 0;
    QTest::newRow("divider 1:25 on") << true << int(CommandBits::Div25On) << 0 << 0 << 625.0f
                                     << (key | StatusBits::Div25) << initial << int(Adc(2.2, 25));
    QTest::newRow("divider without the manual level")
        << false << int(CommandBits::Div25On) << 0 << 0 << 625.0f << key << initial << int(Adc(2.2, 625));
    QTest::newRow("divider on and off at once: off")
        << true << int(CommandBits::Div5On | CommandBits::Div5Off) << 0 << 0 << 625.0f << key << initial
        << int(Adc(2.2, 625));
    // The new value goes to the 1:5 element alone. The reading stays at 1375 because that divider
    // is off and 625 is still in use; in the next row the coefficient in use is replaced and the
    // reading follows at once, 2.2 * 600 = 1320.
    QTest::newRow("store coefficient 1:5")
        << true << 0 << int(CommandBits::StoreUScale5) << 0 << 130.0f << key
        << QList<float>{625.0f, 130.0f, 25.0f, 5.0f} << int(Adc(2.2, 625));
    QTest::newRow("store coefficient without divider")
        << true << 0 << int(CommandBits::StoreUScale) << 0 << 600.0f << key
        << QList<float>{600.0f, 125.0f, 25.0f, 5.0f} << int(Adc(2.2, 600));
    QTest::newRow("store without the manual level")
        << false << 0 << int(CommandBits::StoreUScale) << 0 << 600.0f << key << initial << int(Adc(2.2, 625));
    QTest::newRow("zero coefficient refused")
        << true << 0 << int(CommandBits::StoreUScale) << 0 << 0.0f << key << initial << int(Adc(2.2, 625));
    // NaN needs its own row because every ordered comparison with it is false: a check that
    // refuses only values of zero or below would let it through.
    QTest::newRow("NaN coefficient refused") << true << 0 << int(CommandBits::StoreUScale) << 0
                                             << std::nanf("") << key << initial << int(Adc(2.2, 625));
}

void TestSimInstrument::manualRequests() {
    QFETCH(bool, manual);
    QFETCH(int, byte1);
    QFETCH(int, byte2);
    QFETCH(int, byte3);
    QFETCH(float, coefficient);
    QFETCH(int, status2);
    QFETCH(QList<float>, stored);
    QFETCH(int, adc);

    Instrument m(Quiet());
    m.EndInitialisation();
    CommandFrame c = Command(std::uint8_t(byte1 | (manual ? Level1 : 0)), std::uint8_t(byte2),
                             std::uint8_t(byte3 | (manual ? Level3 : 0)));
    // All four elements carry the same value, so the stored list shows which element the store bit
    // picked.
    c.UScale = {coefficient, coefficient, coefficient, coefficient};
    m.ApplyCommand(c);
    const TelemetryFrame f = m.LiveFrame();
    QCOMPARE(int(f.StatusFlags2), status2);
    QCOMPARE(QList<float>(f.UScale.begin(), f.UScale.end()), stored);
    QCOMPARE(int(f.Adc), adc);
    QCOMPARE(int(f.Mode), manual ? 4 : 1);
}

// A record leaves the EEPROM when a command echoes its index after RecordFrame has sent it.
// RecordFrame itself removes nothing and gives the oldest record again until then, and its
// EeRecCount includes the record being sent: 3 for the first, 2 for the second.
void TestSimInstrument::recordRepeatedUntilItsIndexIsEchoed() {
    Instrument::Config config = Quiet();
    config.Preload = 3;
    Instrument m(config);
    QCOMPARE(m.Eeprom().size(), std::size_t(3));
    QCOMPARE(m.Eeprom()[2].Ticks, std::uint64_t(2 * Minute));

    // An echo of an index never sent removes nothing.
    m.ApplyCommand(Command(0, 0, 0));
    CommandFrame ack = Command(0, 0, 0);
    ack.RecordIndex = 1;
    m.ApplyCommand(ack);
    QCOMPARE(m.Eeprom().size(), std::size_t(3));

    TelemetryFrame r = m.RecordFrame();
    QCOMPARE(r.RecordIndex, std::uint16_t(1));
    QCOMPARE(r.Ticks, std::uint64_t(0));
    QCOMPARE(r.Adc, Adc(2.2, 625));
    QCOMPARE(r.EeRecCount, std::uint16_t(3));
    m.ApplyCommand(Command(0, 0, 0)); // answered without taking it
    QCOMPARE(m.RecordFrame().RecordIndex, std::uint16_t(1));
    m.ApplyCommand(ack);
    QCOMPARE(m.Eeprom().size(), std::size_t(2));
    r = m.RecordFrame();
    QCOMPARE(r.RecordIndex, std::uint16_t(2));
    QCOMPARE(r.Ticks, std::uint64_t(Minute));
    QCOMPARE(r.EeRecCount, std::uint16_t(2));
    m.ApplyCommand(ack); // the station keeps echoing 1 until it takes 2
    QCOMPARE(m.Eeprom().size(), std::size_t(2));
    QCOMPARE(m.RecordsAcknowledged(), std::uint64_t(1));
}

// The 80 % limit is fixed at 520 * 0.8 = 416 records and does not follow the configured capacity:
// 417 of 1040 raise the flag, while 9 of 10 do not.
void TestSimInstrument::statusFlags1_data() {
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("preload");
    QTest::addColumn<int>("measurements");
    QTest::addColumn<int>("held");
    QTest::addColumn<int>("bufferOverflowAfter"); // the fault option, 0 when off
    QTest::addColumn<int>("flags");
    const int buffer = int(StatusBits::EeBufOverflow);
    QTest::newRow("416 held") << 1040 << 416 << 0 << 416 << 0 << 0;
    QTest::newRow("417 held: over 80 % of 520") << 1040 << 417 << 0 << 417 << 0 << int(StatusBits::EeFull80);
    QTest::newRow("full: the new record is dropped") << 2 << 2 << 1 << 2 << 0 << int(StatusBits::EeOverflow);
    // Records piling up is ordinary: only the fault raises the buffer overflow alarm.
    QTest::newRow("many stored while records wait") << 10 << 1 << 8 << 9 << 0 << 0;
    // The fault counts records stored while others are waiting and raises the alarm on reaching
    // its setting; a count of 1 is short of 2.
    QTest::newRow("fault 2: one stored while records wait") << 10 << 1 << 1 << 2 << 2 << 0;
    QTest::newRow("fault 2: two stored while records wait") << 10 << 1 << 2 << 3 << 2 << buffer;
    // The first record into an empty EEPROM has none waiting before it and is not counted, so two
    // measurements count 1 and the three of the next row count 2.
    QTest::newRow("fault 2: first of two into an empty EEPROM") << 10 << 0 << 2 << 2 << 2 << 0;
    QTest::newRow("fault 2: three into an empty EEPROM") << 10 << 0 << 3 << 3 << 2 << buffer;
    QTest::newRow("fault 1: one stored while records wait") << 10 << 1 << 1 << 2 << 1 << buffer;
    QTest::newRow("fault 5: four stored while records wait") << 10 << 1 << 4 << 5 << 5 << 0;
}

void TestSimInstrument::statusFlags1() {
    QFETCH(int, capacity);
    QFETCH(int, preload);
    QFETCH(int, measurements);
    QFETCH(int, held);
    QFETCH(int, bufferOverflowAfter);
    QFETCH(int, flags);
    Instrument::Config config = Quiet();
    config.EepromCapacity = capacity;
    config.Preload = preload;
    config.BufferOverflowAfter = bufferOverflowAfter;
    Instrument m(config);
    if (measurements > 0) {
        // EndInitialisation is not called: a start is taken from mode 0 as well. The first
        // measurement falls on tick 0, so n measurements need n - 1 minutes, as 8 need 7.
        m.ApplyCommand(Command(AllDividersOff, 0, CommandBits::Start, 24 * 60 * Minute, 0));
        m.AdvanceTo((measurements - 1) * Minute);
    }
    QCOMPARE(int(m.Eeprom().size()), held);
    QCOMPARE(int(m.LiveFrame().StatusFlags1), flags);
}

void TestSimInstrument::alarmsClearedByNextStart() {
    Instrument::Config config = Quiet();
    config.EepromCapacity = 2;
    config.Preload = 2;
    Instrument m(config);
    m.ApplyCommand(Command(AllDividersOff, 0, CommandBits::Start, 60 * Minute, 0));
    m.AdvanceTo(2 * Minute);
    QCOMPARE(int(m.StatusFlags1()), int(StatusBits::EeOverflow));
    for (std::uint16_t index = 1; index <= 2; ++index) {
        m.RecordFrame();
        CommandFrame ack = Command(0, 0, 0);
        ack.RecordIndex = index;
        m.ApplyCommand(ack);
    }
    QVERIFY(!m.HasRecords());
    QCOMPARE(int(m.StatusFlags1()), int(StatusBits::EeOverflow)); // stays until the next test
    // Without the stop, the start below would be ignored by the running test and the alarm would
    // stay.
    m.ApplyCommand(Command(AllDividersOff, 0, CommandBits::Stop));
    m.ApplyCommand(Command(AllDividersOff, 0, CommandBits::Start, 60 * Minute, 0));
    m.AdvanceTo(2 * Minute);
    QCOMPARE(int(m.StatusFlags1()), 0);
    QCOMPARE(m.Eeprom().size(), std::size_t(1));
}

// The preload uses up every index a 16-bit field has besides 0, from 1 to 65535. The next would
// wrap to 0, which marks a live frame, so numbering goes on at 1.
void TestSimInstrument::recordIndexSkipsZeroOnWrap() {
    Instrument::Config config = Quiet();
    config.EepromCapacity = 65535;
    config.Preload = 65535;
    Instrument m(config);
    QCOMPARE(m.Eeprom().back().Index, std::uint16_t(65535));
    // Taking record 1 out makes room for one more and frees its index; without this the new record
    // would be dropped as overflow.
    m.RecordFrame();
    CommandFrame ack = Command(0, 0, 0);
    ack.RecordIndex = 1;
    m.ApplyCommand(ack);
    m.ApplyCommand(Command(AllDividersOff, 0, CommandBits::Start, 60 * Minute, 0));
    m.AdvanceTo(0);
    QCOMPARE(m.Eeprom().size(), std::size_t(65535));
    QCOMPARE(m.Eeprom().back().Index, std::uint16_t(1));
}

// RestartClock resets the clock that stamps records, not the schedule of measurements, which runs
// on the ticks given to AdvanceTo.
void TestSimInstrument::clockRestartLeavesTestTiming() {
    Instrument::Config config = Quiet();
    config.ClockStart = ClockModulus - 10; // the clock wraps at 48 bits
    Instrument m(config);
    m.AdvanceTo(15);
    // The clock starts 10 ticks short of the wrap, so 15 ticks later it shows 5.
    QCOMPARE(m.Clock(), std::uint64_t(5));
    m.ApplyCommand(Command(AllDividersOff, 0, CommandBits::Start, 60 * Minute, 0));
    m.AdvanceTo(100);
    m.RestartClock();
    QCOMPARE(m.LiveFrame().Ticks, std::uint64_t(0));
    m.AdvanceTo(15 + Minute);
    QCOMPARE(m.Eeprom().size(), std::size_t(2));
    // The second measurement comes at tick 15 + Minute, one minute after the start; the clock was
    // reset at tick 100, so its stamp is 15 + Minute - 100 = Minute - 85.
    QCOMPARE(m.Eeprom().back().Ticks, std::uint64_t(Minute - 85));
}

QTEST_GUILESS_MAIN(TestSimInstrument)
#include "test_instrument.moc"
