// Frame codec, command frame and key filter against the layouts' worked examples.
#include "link/commandframe.h"
#include "link/devicestate.h"
#include "link/frames.h"
#include "link/requests.h"
#include "tests/link/goldenframes.h"

#include <QByteArray>
#include <QtTest>

namespace {
// The pointer aliases the array's own storage, so it holds only while that array lives and is not
// modified.
const std::uint8_t* Bytes(const QByteArray& a) {
    return reinterpret_cast<const std::uint8_t*>(a.constData());
}

// Each call consumes state: pending requests in DevState go into this frame and are cleared, so a
// second call yields a different frame if any were set. The buffer starts uninitialised, so a byte
// the builder left unwritten would show up as garbage in the comparisons.
QByteArray Build(bool manual) {
    std::uint8_t out[64];
    BuildCommandFrame(manual, out);
    return QByteArray(reinterpret_cast<const char*>(out), 64);
}
} // namespace

// QtTest finds the private slots through the meta-object and runs them as tests; a slot named with
// the suffix _data supplies the rows for the slot it is named after.
class TestFrames : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this before each test and each data row. DevState is global, so without the
    // reset a request or task value set by one row would leak into the next frame built.
    void init() { DevState = DeviceState{}; }

    void telemetryExamplesDecode() {
        const QByteArray live = Hex(LiveFrameHex);
        // Checked before decoding, because the codec gets a bare pointer and cannot notice a short
        // array.
        QCOMPARE(live.size(), 64);
        QVERIFY(FrameChecksumValid(Bytes(live)));
        // The sum of the first 62 bytes, 2055 or 0x0807, is stored high byte first in bytes 62 and
        // 63.
        QCOMPARE(FrameChecksum(Bytes(live)), std::uint16_t{0x0807});
        const TelemetryFrame f = DecodeTelemetry(Bytes(live));
        QCOMPARE(f.Type, std::uint8_t{1});
        QCOMPARE(f.StatusFlags2, std::uint8_t{0x10});
        QCOMPARE(f.Mode, std::uint8_t{1});
        QCOMPARE(f.Ticks, std::uint64_t{15625000});
        QCOMPARE(f.MeasPeriod, std::uint32_t{1000000});
        QCOMPARE(f.Adc, std::uint16_t{625});
        QCOMPARE(f.UScale, (std::array<float, 4>{625.0f, 125.0f, 25.0f, 5.0f}));
        QCOMPARE(f.EeRecCount, std::uint16_t{0});
        QCOMPARE(f.TEnd, std::uint64_t{100000});
        QCOMPARE(f.UEnd, std::uint16_t{890});
        QCOMPARE(f.RecordIndex, std::uint16_t{0});
        QCOMPARE(f.Sequence, std::uint16_t{7});

        const QByteArray record = Hex(RecordFrameHex);
        QVERIFY(FrameChecksumValid(Bytes(record)));
        const TelemetryFrame r = DecodeTelemetry(Bytes(record));
        QCOMPARE(r.Mode, std::uint8_t{5});
        // 86 400 s at 15 625 ticks per second gives 1 350 000 000, or 50 77 5D 80 in the frame.
        QCOMPARE(r.Ticks, std::uint64_t{1350000000});
        QCOMPARE(r.Adc, std::uint16_t{1875});
        QCOMPARE(r.EeRecCount, std::uint16_t{5});
        QCOMPARE(r.RecordIndex, std::uint16_t{1});
        QCOMPARE(r.Sequence, std::uint16_t{8});
    }

    // Type and the four coefficients are not set here, so the match also pins their defaults in
    // TelemetryFrame: type 1 and 625, 125, 25, 5. The checksum is added by the encoder.
    void telemetryEncodeMatchesExample() {
        TelemetryFrame f;
        f.StatusFlags2 = 0x10;
        f.Mode = 1;
        f.Ticks = 15625000;
        f.MeasPeriod = 1000000;
        f.Adc = 625;
        f.TEnd = 100000;
        f.UEnd = 890;
        f.Sequence = 7;
        const FrameBytes b = EncodeTelemetry(f);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(b.data()), 64), Hex(LiveFrameHex));
    }

    void checksumRejectsEitherByte() {
        QByteArray live = Hex(LiveFrameHex);
        live[62] = char(0x09);
        QVERIFY(!FrameChecksumValid(Bytes(live)));
        // Starting again from the intact frame leaves the low byte as the sole error.
        live = Hex(LiveFrameHex);
        live[63] = char(0x06);
        QVERIFY(!FrameChecksumValid(Bytes(live)));
        // The sum wraps at 16 bits.
        QByteArray ones(64, char(0xFF));
        // The checksum bytes stay out of the sum: 62 × 255 is 15 810, while all 64 bytes would
        // give 16 320.
        QCOMPARE(FrameChecksum(Bytes(ones)), std::uint16_t((62 * 255) & 0xFFFF));
    }

    void idleCommandFrameMatchesExample() {
        QCOMPARE(Build(false), Hex(IdleCommandHex));
        const QByteArray again = Build(false);
        QCOMPARE(FrameChecksum(Bytes(again)), std::uint16_t{0x056C});
    }

    void requestBits_data() {
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<bool>("manual");
        QTest::addColumn<int>("byte1");
        QTest::addColumn<int>("byte2");
        QTest::addColumn<int>("byte3");
        QTest::newRow("manual level alone") << QStringList{} << true << 0x81 << 0x00 << 0x20;
        // Byte 1 combines 0x20 for Div5Off, 0x10 for Div25On and 0x02 for Div125Off into 0x32;
        // Start is 0x80 in byte 3.
        QTest::newRow("start with a 75 V range")
            << QStringList{"Start", "Div5Off", "Div25On", "Div125Off"} << false << 0x32 << 0x00 << 0x80;
        QTest::newRow("stop") << QStringList{"Stop", "Div5Off", "Div25Off", "Div125Off"} << false << 0x2A
                              << 0x00 << 0x40;
        QTest::newRow("div 1:5 on") << QStringList{"Div5On"} << false << 0x40 << 0 << 0;
        // The manual level's 0x81 and the request's 0x04 share byte 1, giving 0x85.
        QTest::newRow("div 1:125 on, manual") << QStringList{"Div125On"} << true << 0x85 << 0 << 0x20;
        // The builder does not arbitrate between opposite requests: 0x10 and 0x08 both go out.
        QTest::newRow("both of a pair") << QStringList{"Div25On", "Div25Off"} << false << 0x18 << 0 << 0;
        QTest::newRow("store all coefficients")
            << QStringList{"UScale", "UScale5", "UScale25", "UScale125"} << false << 0 << 0xF0 << 0;
        QTest::newRow("key on") << QStringList{"KeyOn"} << true << 0x81 << 0 << 0x30;
        QTest::newRow("key off") << QStringList{"KeyOff"} << false << 0 << 0 << 0x08;
    }

    void requestBits() {
        QFETCH(QStringList, requests);
        QFETCH(bool, manual);
        QFETCH(int, byte1);
        QFETCH(int, byte2);
        QFETCH(int, byte3);
        DeviceState& s = DevState;
        // The pointers lead into DevState itself, so one table serves both to raise the requests
        // and to see them cleared after the build.
        const std::pair<const char*, bool*> flags[] = {
            {"KeyOn", &s.Requests.ReqKeyOn},       {"KeyOff", &s.Requests.ReqKeyOff},
            {"Div5On", &s.Requests.ReqDiv5On},     {"Div5Off", &s.Requests.ReqDiv5Off},
            {"Div25On", &s.Requests.ReqDiv25On},   {"Div25Off", &s.Requests.ReqDiv25Off},
            {"Div125On", &s.Requests.ReqDiv125On}, {"Div125Off", &s.Requests.ReqDiv125Off},
            {"UScale", &s.Requests.ReqUScale},     {"UScale5", &s.Requests.ReqUScale5},
            {"UScale25", &s.Requests.ReqUScale25}, {"UScale125", &s.Requests.ReqUScale125},
            {"Start", &s.Requests.ReqStart},       {"Stop", &s.Requests.ReqStop}};
        for (const QString& r : requests) {
            bool found = false;
            for (auto& [name, flag] : flags)
                if (r == QLatin1String(name)) {
                    *flag = true;
                    found = true;
                }
            // A misspelt request name in a row fails here instead of silently raising nothing.
            QVERIFY2(found, qPrintable(r));
        }
        const QByteArray frame = Build(manual);
        QCOMPARE(int(quint8(frame[1])), byte1);
        QCOMPARE(int(quint8(frame[2])), byte2);
        QCOMPARE(int(quint8(frame[3])), byte3);
        QCOMPARE(int(quint8(frame[2])) & 0x0F, 0);
        QCOMPARE(int(quint8(frame[3])) & 0x07, 0);
        for (auto& [name, flag] : flags)
            QVERIFY2(!*flag, name); // carried once, then cleared
        // The next frame carries the level bits only.
        const QByteArray next = Build(manual);
        // The manual level comes from the argument, not from a request flag, so it is repeated in
        // every frame while it holds.
        QCOMPARE(int(quint8(next[1])), manual ? 0x81 : 0);
        QCOMPARE(int(quint8(next[3])), manual ? 0x20 : 0);
        QVERIFY(FrameChecksumValid(Bytes(next)));
    }

    void taskAndAcknowledgementFields() {
        // Bit 40 lands in the first of the six big-endian bytes, which shows that the field is
        // wider than 32 bits.
        DevState.Task.TaskTEnd = std::int64_t{1} << 40;
        DevState.Task.TaskUEnd = 0xBEEF;
        DevState.Task.UScaleSet = {1.0f, 2.0f, 1000.0f, -3.5f};
        DevState.Link.RecIndex = 0x1234;
        const QByteArray f = Build(false);
        QCOMPARE(f.mid(4, 6), Hex("01 00 00 00 00 00"));
        QCOMPARE(f.mid(10, 2), Hex("BE EF"));
        // Coefficients travel as big-endian IEEE 754 floats: 1000 is 447A0000 and -3.5 is
        // C0600000.
        QCOMPARE(f.mid(12, 16), Hex("3F800000 40000000 447A0000 C0600000"));
        QCOMPARE(f.mid(28, 32), QByteArray(32, '\0'));
        // RecIndex, high byte first, sits just before the checksum and acknowledges a record.
        QCOMPARE(f.mid(60, 2), Hex("12 34"));
        // Only 48 bits of the end time travel.
        DevState.Task.TaskTEnd = (std::int64_t{1} << 48) + 5;
        // Bit 48 falls outside the field, so 2^48 + 5 arrives as 5.
        QCOMPARE(Build(false).mid(4, 6), Hex("00 00 00 00 00 05"));
    }

    void keyFilter_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("comma decimal") << "12,5" << true;
        QTest::newRow("point decimal") << "12.5" << true;
        QTest::newRow("empty") << "" << true;
        QTest::newRow("minus") << "-1" << false;
        QTest::newRow("letter") << "1e5" << false;
        QTest::newRow("blank") << "1 5" << false;
        QTest::newRow("cyrillic") << "1В" << false;
        QTest::newRow("pasted with a tab") << "12\t" << false;
    }

    // The filter judges one key at a time, never the whole text, so a row is accepted when each of
    // its characters passes; the empty text passes because the loop never runs.
    void keyFilter() {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        bool each = true;
        for (QChar c : text) {
            QChar key = c;
            // The key goes in by reference and comes back null when rejected. Only that is
            // checked, so a separator replaced by another would still count as accepted.
            Edit_KeyPress_Point(key);
            if (key.isNull()) each = false;
        }
        QCOMPARE(each, accepted);
    }

    // Backspace arrives as character 8, neither digit nor separator; if it were nulled, the user
    // could not delete in the field.
    void keyFilterLetsBackspaceThrough() {
        QChar backspace(8);
        Edit_KeyPress_Point(backspace);
        QCOMPARE(backspace.unicode(), char16_t(8));
    }
};

QTEST_GUILESS_MAIN(TestFrames)
#include "test_frames.moc"
