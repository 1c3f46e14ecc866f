// The simulator's server in-process, against a scripted station over real TCP on loopback.
#include "sim/simserver.h"
#include "tests/sim/scriptedstation.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

constexpr std::uint8_t Level1 = CommandBits::Manual1High | CommandBits::Manual1Low;
constexpr std::uint8_t AllDividersOff = CommandBits::Div5Off | CommandBits::Div25Off | CommandBits::Div125Off;

struct Running {
    std::unique_ptr<SimServer> Server;
    QStringList Log;
};

// Options as the command line gives them, on a test's own address and a free port.
std::unique_ptr<Running> StartSim(const QString& address, const QStringList& arguments) {
    auto run = std::make_unique<Running>();
    SimOptions options;
    QString message;
    if (ParseSimOptions(QStringList{QStringLiteral("kvr7-sim"), QStringLiteral("--verbose")} + arguments,
                        options, message) != SimOptionsResult::Run) {
        qWarning("bad test options: %s", qPrintable(message));
        return nullptr;
    }
    options.ListenAddress = address;
    options.Port = 0;
    run->Server = std::make_unique<SimServer>(options);
    Running* raw = run.get();
    run->Server->Log = [raw](const QString& line) { raw->Log << line; };
    if (!run->Server->Start(message)) {
        qWarning("cannot start: %s", qPrintable(message));
        return nullptr;
    }
    return run;
}

QList<int> Deduplicated(const QList<TelemetryFrame>& frames) {
    QList<int> indices;
    for (const TelemetryFrame& f : frames)
        if (indices.isEmpty() || indices.constLast() != f.RecordIndex) indices << f.RecordIndex;
    return indices;
}

} // namespace

class TestSimServer : public QObject {
    Q_OBJECT
private slots:
    void telemetryWellFormedAndPaced();
    void recordRepeatedUntilAcknowledged();
    void lateAnswersAfterLossKeepRecordsPaced();
    void requestsChangeFollowingTelemetry();
    void secondConnectionReplacesFirst();
    void bufferOverflowOnlyAsAFault_data();
    void bufferOverflowOnlyAsAFault();
    void faultDoesExactlyItsDamage_data();
    void faultDoesExactlyItsDamage();
    void floodThenTheInstrument_data();
    void floodThenTheInstrument();
};

void TestSimServer::telemetryWellFormedAndPaced() {
    const auto sim = StartSim(QStringLiteral("127.0.0.61"),
                              {"--speed", "100", "--period", "40", "--init", "0.3", "--clock-start", "1000"});
    QVERIFY(sim);
    ScriptedStation station;
    station.Connect(QStringLiteral("127.0.0.61"), sim->Server->Port());
    QTRY_VERIFY_WITH_TIMEOUT(station.Frames.size() >= 20, 5000);

    // Nothing but whole frames on the wire, every one valid and answered.
    QCOMPARE(station.Raw.size() % FrameSize, 0);
    QCOMPARE(int(station.Raw.size() / FrameSize), int(station.Frames.size()));
    int zeros = 0;
    for (int i = 0; i < station.Frames.size(); ++i) {
        const TelemetryFrame& f = station.Frames[i].Frame;
        QCOMPARE(f.Type, TelemetryFrameType);
        QCOMPARE(int(f.Sequence), i + 1);
        QCOMPARE(f.RecordIndex, std::uint16_t(0));
        QCOMPARE(f.StatusFlags1, std::uint8_t(0));
        QCOMPARE(f.StatusFlags2, StatusBits::KeyU);
        QCOMPARE(f.MeasPeriod, std::uint32_t(60 * TicksPerSecond));
        QCOMPARE(f.UScale, (std::array<float, 4>{625.0f, 125.0f, 25.0f, 5.0f}));
        QCOMPARE(f.EeRecCount, std::uint16_t(0));
        QVERIFY(f.Mode == 0 || f.Mode == 1);
        if (i > 0) {
            QVERIFY2(f.Mode >= station.Frames[i - 1].Frame.Mode, "mode 0 after mode 1");
            QVERIFY(f.Ticks > station.Frames[i - 1].Frame.Ticks);
        }
        zeros += f.Mode == 0 ? 1 : 0;
    }
    QVERIFY2(zeros >= 4, "the first 0.3 s show mode 0");
    QCOMPARE(station.Frames.constLast().Frame.Mode, std::uint8_t(1));
    QVERIFY(station.Frames.constFirst().Frame.Ticks >= 1000);

    // Pacing: the period in real time, the clock at 100 times real time.
    const ScriptedStation::Received& first = station.Frames[1];
    const ScriptedStation::Received& last = station.Frames.constLast();
    const double ms = double(last.AtMs - first.AtMs) / double(station.Frames.size() - 2);
    QVERIFY2(ms > 30.0 && ms < 55.0, qPrintable(QString::number(ms)));
    const double ticksPerMs = double(last.Frame.Ticks - first.Frame.Ticks) / double(last.AtMs - first.AtMs);
    QVERIFY2(ticksPerMs > 100 * 15.625 * 0.8 && ticksPerMs < 100 * 15.625 * 1.25,
             qPrintable(QString::number(ticksPerMs)));
    QTRY_COMPARE(int(sim->Server->Statistics().FramesAnswered), station.Answered);
}

void TestSimServer::recordRepeatedUntilAcknowledged() {
    const auto sim = StartSim(QStringLiteral("127.0.0.62"),
                              {"--preload", "3", "--period", "30", "--init", "0", "--noise", "0"});
    QVERIFY(sim);
    ScriptedStation station;
    station.TakeRecords = false; // answers, but echoes no record index
    station.AnswerDelayMs = 15;
    station.Connect(QStringLiteral("127.0.0.62"), sim->Server->Port());
    QTRY_VERIFY_WITH_TIMEOUT(station.RecordFrames().size() >= 4, 5000);
    QVERIFY(station.LiveFrames().size() >= 1);
    for (const TelemetryFrame& r : station.RecordFrames()) {
        QCOMPARE(r.RecordIndex, std::uint16_t(1));
        QCOMPARE(r.EeRecCount, std::uint16_t(3));
        QCOMPARE(r.Ticks, std::uint64_t(0));
    }
    QCOMPARE(sim->Server->Model().Eeprom().size(), std::size_t(3));

    station.TakeRecords = true;
    QTRY_VERIFY_WITH_TIMEOUT(station.LastLive() && station.LastLive()->EeRecCount == 0, 5000);
    const QList<TelemetryFrame> records = station.RecordFrames();
    QCOMPARE(Deduplicated(records), (QList<int>{1, 2, 3}));
    for (const TelemetryFrame& r : records) {
        QCOMPARE(int(r.EeRecCount), 4 - r.RecordIndex);
        QCOMPARE(r.Ticks, std::uint64_t(r.RecordIndex - 1) * 60 * TicksPerSecond);
    }
    QVERIFY(records.constLast().Adc < records.constFirst().Adc); // on the discharge curve
    // A record frame goes out only once the previous one has been answered.
    for (int i = 0, previous = -1; i < station.Frames.size(); ++i) {
        if (station.Frames[i].Frame.RecordIndex == 0) continue;
        QVERIFY(station.Frames[i].AnsweredBefore > previous);
        previous = i;
    }

    // Nothing more to upload; live frames go on.
    const int recordFrames = int(records.size());
    const int liveFrames = int(station.LiveFrames().size());
    QTRY_VERIFY_WITH_TIMEOUT(station.LiveFrames().size() >= liveFrames + 3, 2000);
    QCOMPARE(int(station.RecordFrames().size()), recordFrames);
    QCOMPARE(sim->Server->Statistics().RecordsAcknowledged, std::uint64_t(3));
    QVERIFY(sim->Log.filter(QStringLiteral("record 3 acknowledged")).size() == 1);
}

// A station that stalls past the answer timeout has its frames taken as lost, then answers them late.
// Those late answers must not count for frames sent later: once they are in, a record frame again waits
// for the answer to the one before it.
void TestSimServer::lateAnswersAfterLossKeepRecordsPaced() {
    const auto sim = StartSim(QStringLiteral("127.0.0.67"),
                              {"--preload", "600", "--period", "20", "--init", "0", "--noise", "0"});
    QVERIFY(sim);
    ScriptedStation station;
    station.AnswerDelayMs = 1300;
    station.Connect(QStringLiteral("127.0.0.67"), sim->Server->Port());
    QTRY_VERIFY(station.Connected());
    QTest::qWait(1500);
    QVERIFY(sim->Log.filter(QStringLiteral("taken as lost")).size() >= 1);
    station.AnswerDelayMs = 5;
    const qint64 drained = station.Frames.constLast().AtMs + 1400;
    QTRY_VERIFY_WITH_TIMEOUT(station.LastLive() && station.LastLive()->EeRecCount == 0, 20000);

    int checked = 0;
    for (int i = 0, previous = -1; i < station.Frames.size(); ++i) {
        if (station.Frames[i].Frame.RecordIndex == 0) continue;
        if (station.Frames[i].AtMs > drained) {
            QVERIFY2(station.Frames[i].AnsweredBefore > previous, qPrintable(QString::number(i)));
            ++checked;
        }
        previous = i;
    }
    QVERIFY2(checked >= 20, qPrintable(QString::number(checked)));
    QCOMPARE(sim->Server->Statistics().RecordsAcknowledged, std::uint64_t(600));
}

void TestSimServer::requestsChangeFollowingTelemetry() {
    const auto sim =
        StartSim(QStringLiteral("127.0.0.63"),
                 {"--speed", "600", "--meas-period", "60", "--period", "40", "--init", "0", "--noise", "0"});
    QVERIFY(sim);
    ScriptedStation station;
    station.Connect(QStringLiteral("127.0.0.63"), sim->Server->Port());
    QTRY_VERIFY_WITH_TIMEOUT(station.LastLive() && station.LastLive()->Mode == 1, 3000);

    // Start on "15В": the task and divider requests ride in the start frame.
    station.Template.TEnd = 3600 * TicksPerSecond;
    station.Template.UEnd = 100;
    station.Request(CommandBits::Div5On | CommandBits::Div25Off | CommandBits::Div125Off, 0,
                    CommandBits::Start);
    QTRY_VERIFY_WITH_TIMEOUT(station.LastLive()->Mode == 3, 3000);
    const TelemetryFrame running = *station.LastLive();
    QCOMPARE(running.StatusFlags2, std::uint8_t(StatusBits::Div5 | StatusBits::KeyU));
    QCOMPARE(running.TEnd, std::uint64_t(3600 * TicksPerSecond));
    QCOMPARE(running.UEnd, std::uint16_t(100));
    QVERIFY(running.Adc <= 275 && running.Adc > 250);      // 2.2 V falling, through the 1:5 coefficient
    QTRY_VERIFY_WITH_TIMEOUT(station.RecIndex >= 3, 3000); // records stored and taken as the test runs
    QVERIFY(sim->Log.filter(QStringLiteral("mode 1 -> 2")).size() == 1);

    station.Request(AllDividersOff, 0, CommandBits::Stop);
    QTRY_VERIFY_WITH_TIMEOUT(station.LastLive()->Mode == 1, 3000);
    QCOMPARE(station.LastLive()->StatusFlags2, StatusBits::KeyU);

    // Manual level: mode 4; the key and a coefficient change in the following telemetry.
    station.SetManualLevel(true);
    QTRY_VERIFY_WITH_TIMEOUT(station.LastLive()->Mode == 4, 3000);
    station.Template.UScale[2] = 30.0f;
    station.Request(0, CommandBits::StoreUScale25, CommandBits::KeyOff);
    QTRY_VERIFY_WITH_TIMEOUT(!(station.LastLive()->StatusFlags2 & StatusBits::KeyU), 3000);
    QCOMPARE(station.LastLive()->Adc, std::uint16_t(0));
    QCOMPARE(station.LastLive()->UScale[2], 30.0f);
    station.Request(CommandBits::Div125On, 0, CommandBits::KeyOn);
    QTRY_VERIFY_WITH_TIMEOUT(station.LastLive()->StatusFlags2 == (StatusBits::Div125 | StatusBits::KeyU),
                             3000);

    station.SetManualLevel(false);
    QTRY_VERIFY_WITH_TIMEOUT(station.LastLive()->Mode == 1, 3000);
    station.Request(CommandBits::Div125Off, 0, CommandBits::KeyOff); // without the level: no effect
    const int seen = int(station.Frames.size());
    QTRY_VERIFY_WITH_TIMEOUT(station.Frames.size() >= seen + 3, 3000);
    QCOMPARE(station.LastLive()->StatusFlags2, std::uint8_t(StatusBits::Div125 | StatusBits::KeyU));

    // A short test ends on its own; the next start only leaves the finished state.
    station.Template.TEnd = 120 * TicksPerSecond;
    station.Request(AllDividersOff, 0, CommandBits::Start);
    QTRY_VERIFY_WITH_TIMEOUT(station.LastLive()->Mode == 5, 3000);
    station.Request(AllDividersOff, 0, CommandBits::Start);
    QTRY_VERIFY_WITH_TIMEOUT(station.LastLive()->Mode == 1, 3000);
}

void TestSimServer::bufferOverflowOnlyAsAFault_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QStringList>("fault");
    QTest::addColumn<bool>("alarm");
    QTest::newRow("demo run") << "127.0.0.69" << QStringList{} << false;
    QTest::newRow("--buffer-overflow 2") << "127.0.0.70" << QStringList{"--buffer-overflow", "2"} << true;
}

// A demo-like run whose station falls behind (a record stored every 0.1 s, taken one per answer): the
// records pile up, which the instrument takes in its stride unless the fault is asked for.
void TestSimServer::bufferOverflowOnlyAsAFault() {
    QFETCH(QString, address);
    QFETCH(QStringList, fault);
    QFETCH(bool, alarm);
    const auto sim = StartSim(address, QStringList{"--speed", "600", "--meas-period", "60", "--period", "40",
                                                   "--init", "0", "--noise", "0"} +
                                           fault);
    QVERIFY(sim);
    ScriptedStation station;
    station.TakeRecords = false;
    // The simulator sends the held record again on every answer: answered at once, in this one thread,
    // the two would play ping-pong with no pause. Qt's Windows event dispatcher handles messages until
    // its queue is empty, so the test's waits would never get control back there.
    station.AnswerDelayMs = 5;
    station.Connect(address, sim->Server->Port());
    QTRY_VERIFY_WITH_TIMEOUT(station.LastLive() && station.LastLive()->Mode == 1, 3000);
    station.Template.TEnd = 3600 * TicksPerSecond;
    station.Request(CommandBits::Div5Off | CommandBits::Div25Off | CommandBits::Div125Off, 0,
                    CommandBits::Start);
    QTRY_VERIFY_WITH_TIMEOUT(station.LastLive()->EeRecCount >= 4, 5000);
    QCOMPARE(bool(station.LastLive()->StatusFlags1 & StatusBits::EeBufOverflow), alarm);
}

void TestSimServer::secondConnectionReplacesFirst() {
    const auto sim = StartSim(QStringLiteral("127.0.0.64"), {"--period", "30", "--init", "0"});
    QVERIFY(sim);
    ScriptedStation first;
    first.Connect(QStringLiteral("127.0.0.64"), sim->Server->Port());
    QTRY_VERIFY_WITH_TIMEOUT(first.Frames.size() >= 2, 3000);
    ScriptedStation second;
    second.Connect(QStringLiteral("127.0.0.64"), sim->Server->Port());
    QTRY_VERIFY_WITH_TIMEOUT(first.Disconnected, 3000);
    QTRY_VERIFY_WITH_TIMEOUT(second.Frames.size() >= 2, 3000);
    const int firstFrames = int(first.Frames.size());
    QTRY_VERIFY_WITH_TIMEOUT(second.Frames.size() >= 5, 3000);
    QCOMPARE(int(first.Frames.size()), firstFrames);
    QVERIFY(!second.Disconnected);
    // One instrument: the sequence runs on across the connections.
    QVERIFY(second.Frames[0].Frame.Sequence > first.Frames.constLast().Frame.Sequence);
    QCOMPARE(sim->Server->Statistics().Connections, std::uint64_t(2));
}

void TestSimServer::faultDoesExactlyItsDamage_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("none") << QStringList{};
    QTest::newRow("junk") << QStringList{"--junk", "1"};
    QTest::newRow("split") << QStringList{"--split", "1"};
    QTest::newRow("bad-checksum") << QStringList{"--bad-checksum", "1"};
    QTest::newRow("type2") << QStringList{"--type2", "1"};
    QTest::newRow("seq0") << QStringList{"--seq0", "1"};
    QTest::newRow("burst") << QStringList{"--burst", "3"};
    QTest::newRow("clock-restart-after")
        << QStringList{"--clock-restart-after", "4", "--clock-start", "1000000000"};
    QTest::newRow("silence") << QStringList{"--silence", "3:0.4"};
    QTest::newRow("close-every") << QStringList{"--close-every", "4"};
    QTest::newRow("refuse") << QStringList{"--refuse", "0.4"};
}

void TestSimServer::faultDoesExactlyItsDamage() {
    QFETCH(QStringList, arguments);
    const QString fault = QString::fromLatin1(QTest::currentDataTag());
    const QString address = QStringLiteral("127.0.0.65");
    const auto sim =
        StartSim(address, QStringList{"--period", "25", "--init", "0", "--seed", "7"} + arguments);
    QVERIFY(sim);

    ScriptedStation station;
    station.Answer = false; // no answers, so no records and no paced extras: only the live frames
    if (fault == QLatin1String("refuse")) {
        station.Connect(address, sim->Server->Port());
        QTRY_VERIFY_WITH_TIMEOUT(station.Disconnected, 2000);
        QVERIFY(station.Raw.isEmpty());
        QTest::qWait(450);
        ScriptedStation later;
        later.Connect(address, sim->Server->Port());
        QTRY_VERIFY_WITH_TIMEOUT(later.Frames.size() >= 3, 3000);
        QVERIFY(!later.Disconnected);
        return;
    }
    station.Connect(address, sim->Server->Port());
    QTRY_VERIFY_WITH_TIMEOUT(station.Raw.size() >= 14 * FrameSize || station.Disconnected, 5000);
    if (fault == QLatin1String("close-every")) {
        QTest::qWait(200);
        QVERIFY(station.Disconnected);
        QCOMPARE(int(station.Raw.size()), 4 * FrameSize);
        return;
    }
    QVERIFY(!station.Disconnected);

    // Cut the stream back into frames, stepping over junk: a frame starts where its checksum holds,
    // or, for the checksum fault, wherever 64 bytes remain.
    const QByteArray& raw = station.Raw;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(raw.constData());
    QList<TelemetryFrame> frames;
    QList<int> gaps;     // junk bytes before each frame
    QList<int> endsRead; // index of the read that completed each frame
    int at = 0;
    int junk = 0;
    QList<int> readEnds;
    for (int i = 0, sum = 0; i < station.ReadSizes.size(); ++i)
        readEnds << (sum += station.ReadSizes[i]);
    while (raw.size() - at >= FrameSize) {
        const bool valid = FrameChecksumValid(bytes + at);
        if (!valid && fault != QLatin1String("bad-checksum")) {
            ++at;
            ++junk;
            continue;
        }
        QCOMPARE(valid, fault != QLatin1String("bad-checksum"));
        frames << DecodeTelemetry(bytes + at);
        gaps << junk;
        junk = 0;
        int read = 0;
        while (readEnds[read] < at + FrameSize)
            ++read;
        endsRead << read;
        at += FrameSize;
    }
    QVERIFY(frames.size() >= 12);

    for (int i = 0; i < frames.size(); ++i) {
        const TelemetryFrame& f = frames[i];
        QCOMPARE(int(f.Type), fault == QLatin1String("type2") ? 2 : 1);
        QCOMPARE(int(f.Sequence), fault == QLatin1String("seq0") ? 0 : i + 1);
        QCOMPARE(int(f.Mode), 1);
        if (fault == QLatin1String("junk"))
            QVERIFY(gaps[i] >= 1 && gaps[i] <= 16);
        else
            QCOMPARE(gaps[i], 0);
        if (i == 0) continue;
        if (fault == QLatin1String("clock-restart-after") && i == 4) {
            QVERIFY(f.Ticks < frames[i - 1].Ticks);
            QVERIFY(f.Ticks < std::uint64_t(TicksPerSecond)); // restarted from 0 less than a second ago
        } else {
            QVERIFY(f.Ticks >= frames[i - 1].Ticks);
        }
    }

    if (fault == QLatin1String("split")) {
        // Every frame's bytes were delivered by two reads, 30 ms apart.
        int cut = 0;
        for (int i = 0; i < frames.size(); ++i) {
            const int start = i * FrameSize;
            int read = 0;
            while (readEnds[read] <= start)
                ++read;
            cut += endsRead[i] > read ? 1 : 0;
        }
        QVERIFY2(cut >= frames.size() * 9 / 10,
                 qPrintable(QStringLiteral("%1 of %2").arg(cut).arg(frames.size())));
    } else if (fault == QLatin1String("burst")) {
        // Writes 3, 6, 9, ...: five frames each, in one read. Frames 1-2 are writes 1-2, 3-7 write 3, ...
        for (int group = 2; group + 5 < frames.size(); group += 7) {
            for (int k = 1; k < 5; ++k)
                QCOMPARE(endsRead[group + k], endsRead[group]);
            QVERIFY(endsRead[group + 5] != endsRead[group]);
        }
    } else if (fault == QLatin1String("silence")) {
        const qint64 gap = station.ReadTimesMs[endsRead[3]] - station.ReadTimesMs[endsRead[2]];
        QVERIFY2(gap >= 380 && gap < 700, qPrintable(QString::number(gap)));
        for (int i = 4; i < frames.size(); ++i)
            QVERIFY(station.ReadTimesMs[endsRead[i]] - station.ReadTimesMs[endsRead[i - 1]] < 200);
    } else {
        // One frame per read, nothing held back.
        for (int i = 1; i < frames.size(); ++i)
            QVERIFY(station.ReadTimesMs[endsRead[i]] - station.ReadTimesMs[endsRead[i - 1]] < 200);
    }
}

void TestSimServer::floodThenTheInstrument_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("live frames") << "live";
    QTest::newRow("zero bytes") << "zeros";
}

// A paced flood sends its kind of bytes and nothing else for its time, then closes the connection; the
// next connection meets the instrument.
void TestSimServer::floodThenTheInstrument() {
    QFETCH(QString, kind);
    const QString address = QStringLiteral("127.0.4.20");
    const auto sim = StartSim(address, {"--init", "0", "--period", "25", "--flood", kind + ":0.5",
                                        "--flood-rate", "64000", "--preload", "2"});
    QVERIFY(sim);
    ScriptedStation flooded;
    flooded.Connect(address, sim->Server->Port());
    QTRY_VERIFY_WITH_TIMEOUT(flooded.Disconnected, 3000);
    const QByteArray& raw = flooded.Raw;
    // 64 000 bytes a second for half a second, give or take the last tick.
    QVERIFY2(raw.size() >= 28000 && raw.size() <= 34000, qPrintable(QString::number(raw.size())));
    QCOMPARE(raw.size() % FrameSize, 0);
    if (kind == QLatin1String("zeros")) {
        QCOMPARE(raw.count('\0'), raw.size());
    } else {
        QCOMPARE(int(flooded.Frames.size()), int(raw.size() / FrameSize));
        for (const ScriptedStation::Received& r : std::as_const(flooded.Frames))
            QCOMPARE(r.Frame.RecordIndex, std::uint16_t(0));
    }

    ScriptedStation later;
    later.Connect(address, sim->Server->Port());
    QTRY_VERIFY_WITH_TIMEOUT(later.RecordFrames().size() >= 2, 3000);
    QVERIFY(!later.Disconnected);
    QTRY_COMPARE_WITH_TIMEOUT(sim->Server->Statistics().RecordsAcknowledged, std::uint64_t(2), 3000);
}

QTEST_GUILESS_MAIN(TestSimServer)
#include "test_server.moc"
