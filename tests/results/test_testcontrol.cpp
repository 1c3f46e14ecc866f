/*
 * Checks how a requested start or stop turns into bits of the next command frame. RequestTestStart
 * and RequestTestStop set request flags in the global DevState, and BuildCommandFrame turns them
 * into frame bytes and uses them up. The tests therefore look at the flags first and build the
 * frame afterwards. DevState is shared by all of them, so init() resets it before each one.
 */
#include "link/devicestate.h"
#include "link/receiveloop.h"
#include "platform/linelistview.h"
#include "results/resultsfile.h"
#include "results/testcontrol.h"

#include <QTest>

#include <cstdint>

namespace {

// Of the whole frame the tests look at two bytes, counted from zero: byte 1 carries the divider
// requests, byte 3 start (0x80) and stop (0x40).
struct Bytes13 {
    std::uint8_t Byte1;
    std::uint8_t Byte3;
};

// The next command frame with automatic control, which is what start requires.
Bytes13 NextFrame() {
    // Building a frame has a side effect: the pending requests go with it, so a second call gives
    // zeros here unless something was requested in between. The buffer starts zeroed so that an
    // unwritten byte compares as 0.
    std::uint8_t frame[64] = {};
    BuildCommandFrame(false, frame);
    return {frame[1], frame[3]};
}

// What the task entry sets from the range's item index.
void ChooseRange(int index) {
    // Index 0 and index -1 leave all three flags false, the range without a divider.
    DevState.Task.TaskDiv5 = index == 1;
    DevState.Task.TaskDiv25 = index == 2;
    DevState.Task.TaskDiv125 = index == 3;
}

} // namespace

class TestTestControl : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test and each data row, so flags left by one row cannot reach
    // the next.
    void init() { DevState = DeviceState{}; }

    void startRequestsDividersForTheRange_data();
    void startRequestsDividersForTheRange();
    void stopKeepsFileAndSwitchesDividersOff();
    void startThenStopBeforeTheNextFrame();
    void startTwiceBeforeTheNextFrame();
};

void TestTestControl::startRequestsDividersForTheRange_data() {
    QTest::addColumn<int>("range");
    QTest::addColumn<int>("byte1");
    // The "off" bits are 0x20 for 1:5, 0x08 for 1:25 and 0x02 for 1:125, together 0x2A. Choosing a
    // divider swaps its "off" bit for its "on" bit, 0x40, 0x10 or 0x04. For 1:25 that is 0x20 |
    // 0x10 | 0x02 = 0x32.
    QTest::newRow("3 V (index 0)") << 0 << 0x2A;
    QTest::newRow("15 V (index 1)") << 1 << 0x4A;
    QTest::newRow("75 V (index 2)") << 2 << 0x32;
    QTest::newRow("370 V (index 3)") << 3 << 0x2C;
    QTest::newRow("no item (index -1)") << -1 << 0x2A;
}

void TestTestControl::startRequestsDividersForTheRange() {
    QFETCH(int, range);
    QFETCH(int, byte1);
    ChooseRange(range);
    DevState.Files.SelfRezFileName = QStringLiteral("/data/results.txt");
    LineListView memo;
    memo.SetLines({ResultsHeader, "1,00000000 3,000", "2,00000000 2,900"});

    RequestTestStart(&memo);

    QCOMPARE(memo.Lines(), QStringList{ResultsHeader});
    QVERIFY(DevState.Requests.ReqStart);
    QVERIFY(!DevState.Requests.ReqStop);
    QCOMPARE(DevState.Requests.ReqDiv5On, range == 1);
    QCOMPARE(DevState.Requests.ReqDiv5Off, range != 1);
    QCOMPARE(DevState.Requests.ReqDiv25On, range == 2);
    QCOMPARE(DevState.Requests.ReqDiv25Off, range != 2);
    QCOMPARE(DevState.Requests.ReqDiv125On, range == 3);
    QCOMPARE(DevState.Requests.ReqDiv125Off, range != 3);
    QCOMPARE(DevState.Files.SelfRezFileName, QStringLiteral("/data/results.txt"));

    // The frame is built after the flags are checked, because building it clears them.
    const Bytes13 frame = NextFrame();
    QCOMPARE(int(frame.Byte1), byte1);
    QCOMPARE(int(frame.Byte3), 0x80);
}

void TestTestControl::stopKeepsFileAndSwitchesDividersOff() {
    // No test running: the stop still goes out. The file stays: records of the test may still wait in
    // the instrument, and the receive loop drops the name once none does.
    DevState.Files.SelfRezFileName = QStringLiteral("/data/results.txt");
    // A chosen range must make no difference to a stop: the frame still carries 0x2A, all dividers
    // off.
    DevState.Task.TaskDiv25 = true;

    RequestTestStop();

    QCOMPARE(DevState.Files.SelfRezFileName, QStringLiteral("/data/results.txt"));
    QVERIFY(DevState.Requests.ReqStop);
    QVERIFY(!DevState.Requests.ReqStart);
    QVERIFY(DevState.Requests.ReqDiv5Off && DevState.Requests.ReqDiv25Off && DevState.Requests.ReqDiv125Off);
    QVERIFY(!DevState.Requests.ReqDiv5On && !DevState.Requests.ReqDiv25On && !DevState.Requests.ReqDiv125On);
    const Bytes13 frame = NextFrame();
    QCOMPARE(int(frame.Byte1), 0x2A);
    QCOMPARE(int(frame.Byte3), 0x40);
}

void TestTestControl::startThenStopBeforeTheNextFrame() {
    ChooseRange(2);
    LineListView memo;
    RequestTestStart(&memo);
    RequestTestStop();
    // One frame carries both requests, "on" for 1:25 and "off" for all three.
    const Bytes13 frame = NextFrame();
    // That makes 0x3A: 0x10 is "on" for 1:25, the other three bits are "off" for each divider.
    QCOMPARE(int(frame.Byte1), 0x10 | 0x20 | 0x08 | 0x02);
    QCOMPARE(int(frame.Byte3), 0x80 | 0x40);
    const Bytes13 after = NextFrame();
    QCOMPARE(int(after.Byte1), 0);
    QCOMPARE(int(after.Byte3), 0);
}

void TestTestControl::startTwiceBeforeTheNextFrame() {
    ChooseRange(1);
    LineListView memo;
    memo.SetLines({ResultsHeader, "1,00000000 3,000"});
    RequestTestStart(&memo);
    memo.Add(QStringLiteral("typed by the operator"));
    RequestTestStart(&memo);
    QCOMPARE(memo.Lines(), QStringList{ResultsHeader});
    // Requests are flags and not a count, so two starts before a frame give one start, and the
    // frame after it carries none.
    QCOMPARE(int(NextFrame().Byte3), 0x80);
    QCOMPARE(int(NextFrame().Byte3), 0);
}

QTEST_MAIN(TestTestControl)
#include "test_testcontrol.moc"
