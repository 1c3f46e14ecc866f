// The receive loop fed scripted reads: scanning, the sequence gate, decoding, records and answers.
#include "link/commandframe.h"
#include "link/devicestate.h"
#include "link/frames.h"
#include "link/instrumenttime.h"
#include "link/receiveloop.h"
#include "platform/numtext.h"
#include "tests/link/goldenframes.h"

#include <QByteArray>
#include <QList>
#include <QRandomGenerator>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <tuple>

namespace {
QByteArray Frame(const TelemetryFrame& f) {
    const FrameBytes b = EncodeTelemetry(f);
    return QByteArray(reinterpret_cast<const char*>(b.data()), FrameSize);
}

TelemetryFrame Live(std::uint64_t ticks, std::uint16_t sequence, std::uint8_t mode = 1) {
    TelemetryFrame f;
    f.Mode = mode;
    f.StatusFlags2 = StatusBits::KeyU;
    f.Ticks = ticks;
    f.Adc = 625;
    f.Sequence = sequence;
    return f;
}

TelemetryFrame Record(std::uint16_t index, std::uint64_t ticks, std::uint16_t adc, std::uint16_t sequence,
                      std::uint16_t left = 5) {
    TelemetryFrame f;
    f.Mode = 5;
    f.RecordIndex = index;
    f.Ticks = ticks;
    f.Adc = adc;
    f.EeRecCount = left;
    f.Sequence = sequence;
    return f;
}

// A scripted peer: each Tick takes the next queued read; answers and record lines are collected.
struct Harness {
    QList<QByteArray> reads;
    int readCalls = 0;
    QList<QByteArray> answers;
    QStringList lines;
    // Index, time stamp and reading of each record reported as newly stored.
    QList<std::tuple<int, qint64, int>> stored;
    QString shownTicks;
    int reconnectStops = 0;
    bool manual = false;
    int bytesRead = 0;
    RecordOutcome outcome = RecordOutcome::Stored;
    std::function<void()> onRecord;
    ReceiveLoop loop{Hooks()};

    LinkHooks Hooks() {
        LinkHooks h;
        h.Read = [this](std::uint8_t* buffer, int max) {
            ++readCalls;
            if (reads.isEmpty()) return 0;
            QByteArray next = reads.takeFirst();
            if (next.size() > max) {
                reads.prepend(next.mid(max));
                next.truncate(max);
            }
            std::memcpy(buffer, next.constData(), static_cast<std::size_t>(next.size()));
            bytesRead += int(next.size());
            return static_cast<int>(next.size());
        };
        h.Write = [this](const std::uint8_t* data, int size) {
            answers.append(QByteArray(reinterpret_cast<const char*>(data), size));
        };
        h.NewRecordLine = [this](const QString& line) {
            lines.append(line);
            if (onRecord) onRecord();
            return outcome;
        };
        h.RecordStored = [this](std::uint16_t index, std::int64_t ticks, std::uint16_t reading) {
            stored.append({index, ticks, reading});
        };
        h.ShowDevTicks = [this](const QString& text) { shownTicks = text; };
        h.StopReconnect = [this] { ++reconnectStops; };
        h.ManualLevel = [this] { return manual; };
        return h;
    }

    void Feed(const QByteArray& bytes) {
        reads.append(bytes);
        loop.Tick();
    }
};
} // namespace

class TestReceiveLoop : public QObject {
    Q_OBJECT
private slots:
    void init() {
        DevState = DeviceState{};
        SetStationLocale(QLocale::c());
    }

    void liveFrameDecodesAndIsAnswered() {
        Harness h;
        TelemetryFrame f = Live(15625000, 7);
        f.MeasPeriod = 1000000;
        f.TEnd = 100000;
        f.UEnd = 890;
        f.EeRecCount = 3;
        f.StatusFlags1 = StatusBits::EeFull80 | StatusBits::EeBufOverflow;
        f.StatusFlags2 = StatusBits::KeyU | StatusBits::Div25;
        f.UScale = {600.0f, 120.0f, 24.0f, 4.0f};
        f.Adc = 48;
        h.Feed(Frame(f));
        const DeviceState& s = DevState;
        QCOMPARE(s.Telemetry.DevMode, std::uint8_t{1});
        QCOMPARE(s.Telemetry.DevTicks, std::int64_t{15625000});
        QCOMPARE(s.Telemetry.MeasPeriod, std::int64_t{1000000});
        QVERIFY(s.Telemetry.KeyUOn && s.Telemetry.Div25On && !s.Telemetry.Div5On && !s.Telemetry.Div125On);
        QVERIFY(s.Telemetry.EeFull80 && !s.Telemetry.EeOverflow && s.Telemetry.EeBufOverflow);
        QCOMPARE(s.Telemetry.AdcU, std::uint16_t{48});
        QCOMPARE(s.Telemetry.AdcUShown, 48u);
        QCOMPARE(s.Telemetry.UShown, 2.0f); // 48 by the 1:25 coefficient 24
        QCOMPARE(s.Telemetry.EeRecCount, std::uint16_t{3});
        QCOMPARE(s.Telemetry.EeRecCountMax, std::uint16_t{3});
        QCOMPARE(s.Telemetry.TEndDev, std::int64_t{100000});
        QCOMPARE(s.Telemetry.UEndDev, std::uint16_t{890});
        QVERIFY(s.Link.LinkAlive);
        QCOMPARE(s.Link.SilenceCount, std::uint8_t{0});
        QCOMPARE(h.reconnectStops, 1);
        QCOMPARE(h.shownTicks, QStringLiteral("15625000"));
        QCOMPARE(h.answers.size(), 1);
        std::uint8_t expected[64];
        BuildCommandFrame(false, expected);
        QCOMPARE(h.answers[0], QByteArray(reinterpret_cast<const char*>(expected), 64));
    }

    // The worked examples, byte by byte, through the loop: what the station takes from a frame is what
    // the written layouts say, whatever the encoder does.
    void workedExamplesReachTheState() {
        Harness h;
        h.Feed(Hex(LiveFrameHex));
        const DeviceState::InstrumentReport& reported = DevState.Telemetry;
        QCOMPARE(reported.DevMode, std::uint8_t{1});
        QVERIFY(reported.KeyUOn && !reported.Div5On && !reported.Div25On && !reported.Div125On);
        QCOMPARE(reported.DevTicks, std::int64_t{15625000});
        QCOMPARE(reported.MeasPeriod, std::int64_t{1000000});
        QCOMPARE(reported.AdcU, std::uint16_t{625});
        QCOMPARE(reported.UScaleDev, (std::array<float, 4>{625.0f, 125.0f, 25.0f, 5.0f}));
        QCOMPARE(reported.UShown, 1.0f);
        QCOMPARE(reported.EeRecCount, std::uint16_t{0});
        QCOMPARE(reported.TEndDev, std::int64_t{100000});
        QCOMPARE(reported.UEndDev, std::uint16_t{890});
        QCOMPARE(h.shownTicks, QStringLiteral("15625000"));

        h.Feed(Hex(RecordFrameHex));
        QCOMPARE(h.lines, QStringList{QStringLiteral("1.00000000 3.000")});
        QCOMPARE(reported.DevMode, std::uint8_t{5});
        QCOMPARE(reported.EeRecCount, std::uint16_t{5});
        QCOMPARE(DevState.Link.RecIndex, std::uint16_t{1});
        // A record's time stamp and reading are not the live clock and reading.
        QCOMPARE(reported.DevTicks, std::int64_t{15625000});
        QCOMPARE(reported.AdcU, std::uint16_t{625});
        QCOMPARE(h.answers.size(), 2);
    }

    void recordLineInBothLocales_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("point") << QLocale::c() << "1.00000000 3.000";
        QTest::newRow("comma") << QLocale(QLocale::German, QLocale::Germany) << "1,00000000 3,000";
    }

    void recordLineInBothLocales() {
        QFETCH(QLocale, locale);
        QFETCH(QString, expected);
        SetStationLocale(locale);
        Harness h;
        // The worked record frame: 86 400 s, reading 1875 by 625 ADC units per volt.
        h.Feed(Frame(Record(1, 1350000000, 1875, 8)));
        QCOMPARE(h.lines, QStringList{expected});
        QCOMPARE(DevState.Link.RecIndex, std::uint16_t{1});
        QCOMPARE(h.answers.size(), 1);
        QCOMPARE(h.answers[0].mid(60, 2), QByteArray::fromHex("0001")); // acknowledged at once
        // The same record again is answered but not taken again.
        h.Feed(Frame(Record(1, 1350000000, 1875, 9)));
        QCOMPARE(h.lines.size(), 1);
        QCOMPARE(h.answers.size(), 2);
    }

    void recordLineFormat_data() {
        QTest::addColumn<qint64>("ticks");
        QTest::addColumn<double>("volts");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << qint64(0) << 0.0 << "0.00000000 0.000";
        QTest::newRow("an hour at 3.1416 V") << qint64(3600 * TicksPerSecond) << 3.1416 << "0.04166667 3.142";
        QTest::newRow("ten days") << qint64(10 * SecondsPerDay * TicksPerSecond) << 1.5
                                  << "10.00000000 1.500";
        QTest::newRow("largest clock") << qint64(ClockModulus - 1) << 370.0 << "208499.98274863 370.000";
    }

    void recordLineFormat() {
        QFETCH(qint64, ticks);
        QFETCH(double, volts);
        QFETCH(QString, expected);
        QCOMPARE(FormatRecordLine(ticks, volts), expected);
    }

    void recordUsesDividerOfSameFrame() {
        Harness h;
        TelemetryFrame r = Record(2, 0, 250, 3);
        r.StatusFlags2 = StatusBits::Div5 | StatusBits::Div25;
        r.UScale = {625.0f, 100.0f, 25.0f, 5.0f};
        h.Feed(Frame(r));
        QCOMPARE(h.lines, QStringList{"0.00000000 2.500"});
        r = Record(3, 0, 250, 4);
        r.UScale = {0.0f, 125.0f, 25.0f, 5.0f}; // no divider in, coefficient 0
        h.Feed(Frame(r));
        QCOMPARE(h.lines.last(), QStringLiteral("0.00000000 0.000"));
    }

    void scanCases() {
        Harness h;
        // Three junk bytes before a frame: found at offset 3.
        h.Feed(QByteArray("\x01\x02\x03", 3) + Frame(Live(100, 1)));
        QCOMPARE(h.answers.size(), 1);
        QCOMPARE(h.loop.PendingBytes(), 0);

        // A wrong checksum: skipped, unanswered.
        QByteArray bad = Frame(Live(200, 2));
        bad[63] = char(bad[63] ^ 1);
        h.Feed(bad);
        QCOMPARE(h.answers.size(), 1);
        QCOMPARE(DevState.Telemetry.DevTicks, std::int64_t{100});

        // A frame split over two reads is found once the rest arrives.
        const QByteArray whole = Frame(Live(300, 3));
        h.Feed(whole.left(29));
        QCOMPARE(h.answers.size(), 1);
        h.Feed(whole.mid(29));
        QCOMPARE(h.answers.size(), 2);
        QCOMPARE(DevState.Telemetry.DevTicks, std::int64_t{300});
    }

    void fiveFramesInOneRead() {
        Harness h;
        QByteArray burst;
        for (int k = 0; k < 5; ++k)
            burst += Frame(Live(1000 + k, std::uint16_t(10 + k)));
        h.Feed(burst);
        QCOMPARE(h.answers.size(), 4); // four per tick
        QCOMPARE(DevState.Telemetry.DevTicks, std::int64_t{1003});
        h.loop.Tick(); // nothing new to read: the fifth waits no longer
        QCOMPARE(h.answers.size(), 5);
        QCOMPARE(DevState.Telemetry.DevTicks, std::int64_t{1004});
    }

    void gatedAndForeignFramesAreAnsweredOnly() {
        Harness h;
        h.Feed(Frame(Live(5000, 0, 2))); // sequence 0
        QCOMPARE(h.answers.size(), 1);
        QVERIFY(DevState.Link.LinkAlive);
        QCOMPARE(DevState.Telemetry.DevMode, std::uint8_t{0});
        QCOMPARE(DevState.Telemetry.DevTicks, std::int64_t{0});

        TelemetryFrame other = Live(6000, 5, 2);
        other.Type = 2;
        h.Feed(Frame(other));
        QCOMPARE(h.answers.size(), 2);
        QCOMPARE(DevState.Telemetry.DevMode, std::uint8_t{0});
        QCOMPARE(DevState.Telemetry.DevTicks, std::int64_t{0});
        QCOMPARE(h.reconnectStops, 2);
    }

    void framePeriodAndClockRestart() {
        Harness h;
        h.Feed(Frame(Live(15625, 1)));
        QCOMPARE(DevState.Telemetry.FramePeriod, 0.0f); // the first live frame only sets PrevTicks
        h.Feed(Frame(Live(15625 + 1562, 2)));
        QCOMPARE(DevState.Telemetry.FramePeriod, float(1562 * TickSeconds));
        // The period enters the ring with the next decoded frame.
        QCOMPARE(DevState.Telemetry.FramePeriodAvg, 0.0f);
        h.Feed(Frame(Live(15625 + 2 * 1562, 3)));
        QCOMPARE(DevState.Telemetry.FramePeriodAvg, float(1562 * TickSeconds) * 0.03125f);
        // The clock restarts from a small value: the period wraps through 2^48.
        h.Feed(Frame(Live(10, 4)));
        const double wrapped = double(ClockModulus + 10 - (15625 + 2 * 1562)) * TickSeconds;
        QCOMPARE(DevState.Telemetry.FramePeriod, float(wrapped));
    }

    void recordCountAndFileName() {
        Harness h;
        DevState.Files.SelfRezFileName = "/tmp/r.txt";
        TelemetryFrame f = Live(1, 1, 5);
        f.EeRecCount = 7;
        h.Feed(Frame(f));
        QCOMPARE(DevState.Telemetry.EeRecCountMax, std::uint16_t{7});
        f.EeRecCount = 0;
        f.Sequence = 2;
        h.Feed(Frame(f));
        QCOMPARE(DevState.Telemetry.EeRecCountMax, std::uint16_t{0});
        QCOMPARE(DevState.Files.SelfRezFileName, QStringLiteral("/tmp/r.txt")); // mode 5 keeps the file
        DevState.Files.FileArmed = true;
        f.Mode = 1;
        f.Sequence = 3;
        h.Feed(Frame(f));
        QCOMPARE(DevState.Files.SelfRezFileName, QStringLiteral("/tmp/r.txt")); // just chosen: kept
        f.Mode = 2;
        f.Sequence = 4;
        h.Feed(Frame(f));
        QVERIFY(DevState.Telemetry.TestRunning);
        QVERIFY(!DevState.Files.FileArmed);
        f.Mode = 1;
        f.Sequence = 5;
        h.Feed(Frame(f));
        QVERIFY(DevState.Files.SelfRezFileName.isEmpty());
        f.EeRecCount = 2;
        f.Sequence = 6;
        h.Feed(Frame(f));
        QCOMPARE(DevState.Telemetry.EeRecCountMax, std::uint16_t{2});
    }

    void notReenteredFromTheRecordPath() {
        Harness h;
        h.onRecord = [&h] {
            h.reads.append(Frame(Live(42, 50)));
            h.loop.Tick(); // a timer firing inside a modal box
        };
        h.Feed(Frame(Record(1, 0, 625, 1)));
        QCOMPARE(h.readCalls, 1);
        QCOMPARE(h.answers.size(), 1);
        h.loop.Tick(); // the waiting frame is taken afterwards
        QCOMPARE(h.answers.size(), 2);
        QCOMPARE(DevState.Telemetry.DevTicks, std::int64_t{42});
    }

    void junkFloodWaitsInTheSocket() {
        Harness h;
        QRandomGenerator rng(1234);
        QByteArray junk(40 * ReceiveLoop::MaxRead, Qt::Uninitialized);
        for (char& c : junk)
            c = char(rng.bounded(256));
        h.reads.append(junk);
        h.reads.append(Frame(Live(77, 60)));
        // The loop takes no more than it can examine: the flood waits in the socket, not in the loop, and
        // the real frame behind it is still found.
        int ticks = 0;
        for (; ticks < 20000 && DevState.Telemetry.DevTicks != 77; ++ticks) {
            h.loop.Tick();
            QVERIFY(h.loop.PendingBytes() <= 2 * ReceiveLoop::MaxRead);
        }
        QCOMPARE(DevState.Telemetry.DevTicks, std::int64_t{77});
        QCOMPARE(h.bytesRead, int(junk.size()) + FrameSize);
    }

    void backlogOfRecordsIsTakenWhole() {
        // More record frames in one write than the loop's buffer holds: every one is taken, in order.
        Harness h;
        QByteArray burst;
        for (int k = 1; k <= 200; ++k)
            burst += Frame(
                Record(std::uint16_t(k), std::uint64_t(k) * TicksPerSecond * 60, 1875, std::uint16_t(k)));
        h.reads.append(burst);
        for (int tick = 0; tick < 100 && h.answers.size() < 200; ++tick)
            h.loop.Tick();
        QCOMPARE(h.lines.size(), 200);
        QCOMPARE(h.answers.size(), 200);
        for (int k = 0; k < 200; ++k)
            QCOMPARE(quint8(h.answers[k][61]) + 256 * quint8(h.answers[k][60]), k + 1);
    }

    void recordNotStoredIsNotAcknowledged() {
        Harness h;
        h.Feed(Frame(Record(4, 1000, 625, 1)));
        QCOMPARE(h.answers.last().mid(60, 2), QByteArray::fromHex("0004"));
        // The next record cannot be kept: the answer still echoes the one before, and the record sent
        // again is offered again.
        h.outcome = RecordOutcome::NotStored;
        h.Feed(Frame(Record(5, 2000, 600, 2)));
        h.Feed(Frame(Record(5, 2000, 600, 3)));
        QCOMPARE(h.lines.size(), 3);
        QCOMPARE(h.answers.last().mid(60, 2), QByteArray::fromHex("0004"));
        QCOMPARE(DevState.Link.RecIndex, std::uint16_t{4});
        h.outcome = RecordOutcome::Stored;
        h.Feed(Frame(Record(5, 2000, 600, 4)));
        QCOMPARE(h.answers.last().mid(60, 2), QByteArray::fromHex("0005"));
        h.Feed(Frame(Record(5, 2000, 600, 5)));
        QCOMPARE(h.lines.size(), 4);
        // Each record is reported stored once: not while it could not be kept, not when sent again.
        using Stored = std::tuple<int, qint64, int>;
        QCOMPARE(h.stored, QList<Stored>({Stored{4, 1000, 625}, Stored{5, 2000, 600}}));
    }

    void repeatIsTheSameRecord_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<qint64>("ticks");
        QTest::addColumn<int>("reading");
        // The records left that the frame of record 9 and the one after it report.
        QTest::addColumn<int>("left");
        // A live frame between them and the records it reports held; -1: none.
        QTest::addColumn<int>("liveBetween");
        QTest::addColumn<bool>("repeat");
        QTest::newRow("last one: same index, time and reading")
            << 9 << qint64(5000) << 700 << 5 << -1 << true;
        QTest::newRow("same index, another time") << 9 << qint64(5001) << 700 << 5 << -1 << false;
        QTest::newRow("same index, another reading") << 9 << qint64(5000) << 701 << 5 << -1 << false;
        QTest::newRow("another index, same reading") << 10 << qint64(5000) << 700 << 5 << -1 << false;
        QTest::newRow("an earlier one sent again") << 8 << qint64(4000) << 710 << 5 << -1 << true;
        QTest::newRow("an earlier index, another time") << 8 << qint64(6000) << 710 << 5 << -1 << false;
        // The frame of the last record says none are left: its acknowledgement lost, it comes again.
        QTest::newRow("the last record sent again") << 9 << qint64(5000) << 700 << 0 << -1 << true;
        QTest::newRow("an earlier one after the last") << 8 << qint64(4000) << 710 << 0 << -1 << true;
        QTest::newRow("the last one after a live frame with it held")
            << 9 << qint64(5000) << 700 << 0 << 1 << true;
        // A live frame says the memory is empty: a new run's first record may be equal to one taken.
        QTest::newRow("a new run after an empty memory") << 9 << qint64(5000) << 700 << 0 << 0 << false;
        QTest::newRow("an earlier index after an empty memory")
            << 8 << qint64(4000) << 710 << 0 << 0 << false;
    }

    void repeatIsTheSameRecord() {
        QFETCH(int, index);
        QFETCH(qint64, ticks);
        QFETCH(int, reading);
        QFETCH(int, left);
        QFETCH(int, liveBetween);
        QFETCH(bool, repeat);
        Harness h;
        h.Feed(Frame(Record(8, 4000, 710, 1)));
        h.Feed(Frame(Record(9, 5000, 700, 2, std::uint16_t(left))));
        if (liveBetween >= 0) {
            TelemetryFrame live = Live(6000, 3);
            live.EeRecCount = std::uint16_t(liveBetween);
            h.Feed(Frame(live));
        }
        h.Feed(Frame(Record(std::uint16_t(index), std::uint64_t(ticks), std::uint16_t(reading), 4,
                            std::uint16_t(left))));
        QCOMPARE(h.lines.size(), repeat ? 2 : 3);
        // Acknowledged either way: a repeat that the instrument still holds must leave it.
        QCOMPARE(DevState.Link.RecIndex, std::uint16_t(index));
        QCOMPARE(quint8(h.answers.last()[61]), quint8(index));
    }

    void lineTheFileEndsWithIsTakenAsStored() {
        // After a restart of the station the record whose acknowledgement was lost comes again: its line
        // is the file's last one, so it is acknowledged without being written a second time.
        Harness h;
        DevState.Link.LastStoredLine = QStringLiteral("1.00000000 3.000");
        h.Feed(Frame(Record(7, 1350000000, 1875, 1)));
        QVERIFY(h.lines.isEmpty());
        QVERIFY(h.stored.isEmpty());
        QCOMPARE(h.answers.last().mid(60, 2), QByteArray::fromHex("0007"));
        // Only the first record of the run is compared with the file: later ones are new readings.
        h.Feed(Frame(Record(8, 1350000000, 1875, 2)));
        QCOMPARE(h.lines.size(), 1);
        DevState = DeviceState{};
        Harness other;
        DevState.Link.LastStoredLine = QStringLiteral("1.00000000 2.999");
        other.Feed(Frame(Record(7, 1350000000, 1875, 1)));
        QCOMPARE(other.lines, QStringList{"1.00000000 3.000"});
    }

    void manualLevelTravelsInAnswers() {
        Harness h;
        h.manual = true;
        DevState.Requests.ReqKeyOn = true;
        QByteArray two = Frame(Live(1, 1)) + Frame(Live(2, 2));
        h.Feed(two);
        QCOMPARE(h.answers.size(), 2);
        QCOMPARE(quint8(h.answers[0][3]), quint8(0x30)); // only the first carries the request
        QCOMPARE(quint8(h.answers[1][3]), quint8(0x20));
    }
};

QTEST_GUILESS_MAIN(TestReceiveLoop)
#include "test_receiveloop.moc"
