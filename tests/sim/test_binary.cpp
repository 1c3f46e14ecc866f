// The kvr7-sim program as scripts and end-to-end tests run it.
#include "platform/childprocess.h"
#include "tests/sim/scriptedstation.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// Runs the built program as a child process and judges it from outside: by exit code, by what it
// writes to its two output streams, by the command log and by the frames a ScriptedStation
// receives over TCP.
class TestSimBinary : public QObject {
    Q_OBJECT
private slots:
    void helpListsEveryOptionWithDefault();
    void badValueExits2_data();
    void badValueExits2();
    void servesLogsCommandsAndEndsCleanly_data();
    void servesLogsCommandsAndEndsCleanly();
};

void TestSimBinary::helpListsEveryOptionWithDefault() {
    QProcess sim;
    sim.start(QStringLiteral(KVR7_SIM_BINARY), {QStringLiteral("--help")});
    QVERIFY(sim.waitForFinished(10000));
    QCOMPARE(sim.exitCode(), 0);
    const QString help = QString::fromLocal8Bit(sim.readAllStandardOutput());
    const QStringList options{"listen",      "port",         "speed",
                              "clock-start", "period",       "meas-period",
                              "init",        "v0",           "vinf",
                              "tau",         "noise",        "key-open",
                              "eeprom",      "preload",      "junk",
                              "split",       "bad-checksum", "type2",
                              "seq0",        "burst",        "clock-restart-after",
                              "silence",     "close-every",  "buffer-overflow",
                              "refuse",      "flood",        "flood-rate",
                              "flood-deaf",  "seed",         "verbose",
                              "log-commands"};
    for (const QString& option : options) {
        // The match starts at a line indented by exactly two spaces and takes in the following
        // lines indented by at least twenty, so a wrapped description counts as the option's own
        // text. The word "default" must stand in that block, not merely somewhere in the help.
        const QRegularExpression line(
            QStringLiteral("(?m)^ {2}--%1\\b[^\\n]*(?:\\n\\s{20,}[^\\n]*)*").arg(option));
        const QRegularExpressionMatch m = line.match(help);
        QVERIFY2(m.hasMatch(), qPrintable(option));
        QVERIFY2(m.captured().contains(QStringLiteral("default")), qPrintable(option));
    }
    // simplified() turns line breaks and runs of spaces into single spaces, so the phrase is found
    // even where the help wraps it.
    QVERIFY(help.simplified().contains(QStringLiteral("closed at start")));
}

void TestSimBinary::badValueExits2_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("named");
    QTest::newRow("speed 0") << QStringList{"--speed", "0"} << "--speed";
    QTest::newRow("speed text") << QStringList{"--speed", "fast"} << "--speed";
    QTest::newRow("port too high") << QStringList{"--port", "70000"} << "--port";
    QTest::newRow("rate above 1") << QStringList{"--junk", "1.5"} << "--junk";
    QTest::newRow("silence without seconds") << QStringList{"--silence", "5"} << "--silence";
    QTest::newRow("flood of an unknown kind") << QStringList{"--flood", "noise:5"} << "--flood";
    QTest::newRow("flood without seconds") << QStringList{"--flood", "live"} << "--flood";
    QTest::newRow("host name") << QStringList{"--listen", "localhost"} << "--listen";
    QTest::newRow("empty EEPROM") << QStringList{"--eeprom", "0"} << "--eeprom";
    QTest::newRow("preload beyond capacity") << QStringList{"--eeprom", "4", "--preload", "5"} << "--preload";
    QTest::newRow("measurement period 0") << QStringList{"--meas-period", "0"} << "--meas-period";
    // 281474976710656 is 2 to the power 48, the first value that needs a 49th bit.
    QTest::newRow("clock beyond 48 bits")
        << QStringList{"--clock-start", "281474976710656"} << "--clock-start";
    QTest::newRow("buffer overflow below 0") << QStringList{"--buffer-overflow", "-1"} << "--buffer-overflow";
    // This row and the next expect the bare name, so they hold whether or not the message writes
    // the dashes.
    QTest::newRow("unknown option") << QStringList{"--bogus"} << "bogus";
    QTest::newRow("missing value") << QStringList{"--period"} << "period";
    QTest::newRow("command log in no folder")
        << QStringList{"--log-commands", "/nonexistent/kvr7/x.log"} << "--log-commands";
}

void TestSimBinary::badValueExits2() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, named);
    QProcess sim;
    sim.start(QStringLiteral(KVR7_SIM_BINARY), arguments);
    // Finishing at all is part of the check: a bad value must end the program instead of letting
    // it go on to serve.
    QVERIFY(sim.waitForFinished(10000));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 2);
    const QString error = QString::fromLocal8Bit(sim.readAllStandardError());
    QVERIFY2(error.startsWith(QStringLiteral("kvr7-sim: ")) && error.contains(named), qPrintable(error));
    QVERIFY(sim.readAllStandardOutput().isEmpty());
}

void TestSimBinary::servesLogsCommandsAndEndsCleanly_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestSimBinary::servesLogsCommandsAndEndsCleanly() {
    QFETCH(int, signal);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString commandLog = dir.filePath(QStringLiteral("commands.log"));
    QProcess sim;
    QByteArray stderrText;
    connect(&sim, &QProcess::readyReadStandardError, this, [&] { stderrText += sim.readAllStandardError(); });
    sim.start(QStringLiteral(KVR7_SIM_BINARY),
              {"--listen", "127.0.0.66", "--port", "0", "--verbose", "--init", "0", "--period", "30",
               "--log-commands", commandLog});
    // Port 0 leaves the choice to the system, so the test has to wait for this line to learn where
    // to connect. The QTRY macros keep the event loop running, which also feeds stderrText and the
    // station's socket.
    QTRY_VERIFY_WITH_TIMEOUT(stderrText.contains("listening on"), 10000);
    const QRegularExpressionMatch port =
        QRegularExpression(QStringLiteral("listening on 127\\.0\\.0\\.66:(\\d+)"))
            .match(QString::fromLocal8Bit(stderrText));
    QVERIFY(port.hasMatch());

    ScriptedStation station;
    station.Connect(QStringLiteral("127.0.0.66"), quint16(port.captured(1).toUInt()));
    QTRY_VERIFY_WITH_TIMEOUT(station.Answered >= 2, 5000);
    // No event loop runs from here to Request, so the task and the start bits leave in the same
    // answer. The bytes of TEnd rise from 01 to 05 so that their order can be checked in the log
    // below.
    station.Template.TEnd = 0x0102030405;
    station.Template.UEnd = 0x0304;
    station.Request(CommandBits::Div5Off | CommandBits::Div25Off | CommandBits::Div125Off, 0,
                    CommandBits::Start);
    // The end voltage coming back in a live frame shows that the instrument took the task, not
    // just that the station sent it.
    QTRY_VERIFY_WITH_TIMEOUT(station.LastLive() && station.LastLive()->UEnd == 0x0304, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(stderrText.contains("mode 1 -> 2"), 5000);

    AskToEnd(sim, signal);
    QVERIFY(sim.waitForFinished(10000));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);
    // Fetches whatever the handler above has not yet collected, since the summary is expected on
    // the last line.
    stderrText += sim.readAllStandardError();
    const QString summary = QString::fromLocal8Bit(stderrText).trimmed().split(QLatin1Char('\n')).constLast();
    QVERIFY2(summary.contains(
                 QRegularExpression(QStringLiteral("frames sent \\d+, answered \\d+; records stored 1"))),
             qPrintable(summary));

    // One line of hex per command frame, as the station sent it.
    QFile log(commandLog);
    QVERIFY(log.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromLatin1(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Two answers were sent before the start request, and the frame that carried it makes three.
    QVERIFY(lines.size() >= 3);
    for (const QString& line : lines)
        QVERIFY2(QRegularExpression(QStringLiteral("^03( [0-9A-F]{2}){63}$")).match(line).hasMatch(),
                 qPrintable(line));
    // Type 03, then the three command bytes: 2A holds the three divider-off bits and 80 the start
    // bit. TEnd follows in six bytes, high byte first, as 00 01 02 03 04 05, and UEnd in two, as
    // 03 04.
    QVERIFY(!lines.filter(QStringLiteral("03 2A 00 80 00 01 02 03 04 05 03 04 ")).isEmpty());
}

QTEST_GUILESS_MAIN(TestSimBinary)
#include "test_binary.moc"
