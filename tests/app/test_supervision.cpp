// Connection supervision on the real window against a real peer on loopback, with the window's own
// timers where the timing is what is tested. A valid frame is stood in for by what the receive loop
// does with one: LinkAlive true, SilenceCount 0, the reconnection timer stopped.
#include "app/tmf.h"
#include "link/devicestate.h"
#include "link/frames.h"
#include "platform/clientsocket.h"
#include "platform/cp1251.h"
#include "platform/messagebox.h"
#include "ui_tmf.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <memory>

namespace {

constexpr quint16 Port = 5003;

// A peer that accepts and never sends; it notes when each connection came and when it was dropped.
class SilentInstrument : public QObject {
public:
    explicit SilentInstrument(const QString& address) {
        clock_.start();
        listening_ = server_.listen(QHostAddress(address), Port);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                const int index = static_cast<int>(acceptedAt_.size());
                acceptedAt_.append(clock_.elapsed());
                droppedAt_.append(-1);
                connect(socket, &QTcpSocket::disconnected, this,
                        [this, index] { droppedAt_[index] = clock_.elapsed(); });
            }
        });
    }
    bool Listening() const { return listening_; }
    int Accepted() const { return static_cast<int>(acceptedAt_.size()); }
    qint64 AcceptedAt(int i) const { return acceptedAt_.at(i); }
    qint64 DroppedAt(int i) const { return droppedAt_.at(i); }
    void RestartClock() { clock_.restart(); }
    qint64 Elapsed() const { return clock_.elapsed(); }

private:
    QElapsedTimer clock_;
    QList<qint64> acceptedAt_;
    QList<qint64> droppedAt_;
    bool listening_ = false;
    // Last, so that it goes first: its connections report their end into the lists above.
    QTcpServer server_;
};

void StandInForAValidFrame(TMF& w) {
    DevState.Link.LinkAlive = true;
    DevState.Link.SilenceCount = 0;
    w.TimerConnect->stop();
}

QByteArray SettingsFile(const QString& address, bool autoConnect) {
    return EncodeCp1251(address) + "\r\n" + (autoConnect ? "1" : "0") +
           "\r\n-1\r\n1\r\n1\r\n-1\r\n0\r\n0\r\n8421504\r\n65280\r\n\r\n0\r\n";
}

QString StoredAddress() {
    QFile file("Settings.bin");
    if (!file.open(QIODevice::ReadOnly)) return "<unreadable>";
    return DecodeCp1251(file.readLine()).trimmed();
}

} // namespace

class TestSupervision : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void autoConnectDialsAfterStartUpThenEveryThreeSeconds();
    void lossIsDeclaredTwoAndAHalfSecondsAfterTheLastFrame();
    void withoutAutoConnectOnlyTheOperatorDials();
    void connectToAnotherAddressWhileOpenChangesNothing();
    void disconnectLeavesTheLinkStateToTheWatchdog();
    void refusedConnectionShowsNothing();
    void closingTheWindowSavesTheSettings();
    void receiveTimerRunsOnlyWhileBytesWait();
    void bytesOfAClosedConnectionDoNotMeetTheNext();
    void answersWhileARecordWaitsFollowTheFrames();
    void addressThatIsNoIpv4LiteralIsToldOnce();

private:
    void StartIn(const QByteArray& settings);

    std::unique_ptr<QTemporaryDir> dir_;
    QString home_;
    QStringList messages_;
};

void TestSupervision::init() {
    DevState = DeviceState{};
    messages_.clear();
    SetMessageHandler([this](const QString& text) { messages_.append(text); });
    home_ = QDir::currentPath();
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    QVERIFY(QDir::setCurrent(dir_->path()));
}

void TestSupervision::cleanup() {
    QDir::setCurrent(home_);
    dir_.reset();
    SetMessageHandler(nullptr);
}

void TestSupervision::StartIn(const QByteArray& settings) {
    QFile file("Settings.bin");
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(settings), settings.size());
}

// The watchdog declares the link lost at its first tick; the reconnection timer, enabled again at
// every later tick without being restarted, dials 3 s after that; a peer that sends nothing valid is
// dropped and dialled again every 3 s. Nothing of the device state is reset on the way.
void TestSupervision::autoConnectDialsAfterStartUpThenEveryThreeSeconds() {
    SilentInstrument instrument("127.0.0.131");
    QVERIFY(instrument.Listening());
    StartIn(SettingsFile("127.0.0.131", true));
    instrument.RestartClock();
    TMF w;
    DevState.Link.RecIndex = 7;
    DevState.Link.SeqFloor = 3;
    DevState.Telemetry.EeRecCount = 5;

    // No event is handled until the test waits, so the first tick comes after this.
    qint64 lossAt = -1;
    connect(w.TimerDTest, &QTimer::timeout, this, [&] {
        if (lossAt < 0 && w.TimerConnect->isActive()) lossAt = instrument.Elapsed();
    });
    QTRY_VERIFY_WITH_TIMEOUT(lossAt >= 0, 1000);
    QVERIFY(!DevState.Link.LinkAlive);
    QTRY_COMPARE_WITH_TIMEOUT(instrument.Accepted(), 1, 4500);
    const qint64 first = instrument.AcceptedAt(0);
    QVERIFY2(first - lossAt >= 2900 && first - lossAt <= 3500 && first <= 4000,
             qPrintable(QString("link lost after %1 ms, first dial after %2 ms").arg(lossAt).arg(first)));

    QTRY_COMPARE_WITH_TIMEOUT(instrument.Accepted(), 2, 4000);
    const qint64 second = instrument.AcceptedAt(1);
    QVERIFY2(second - first >= 2700 && second - first <= 3400,
             qPrintable(QString("dialled again after %1 ms").arg(second - first)));
    // Closed first, then re-opened after the pause.
    const qint64 dropped = instrument.DroppedAt(0);
    QVERIFY2(dropped >= 0 && second - dropped >= 80, qPrintable(QString("dropped at %1 ms").arg(dropped)));

    QVERIFY(!DevState.Link.LinkAlive);
    QCOMPARE(DevState.Link.RecIndex, 7);
    QCOMPARE(DevState.Link.SeqFloor, 3);
    QCOMPARE(DevState.Telemetry.EeRecCount, 5);
    QCOMPARE(messages_, QStringList{});
}

// Frames up to 2.5 s apart keep the link; after the 26th silent tick (2.5 to 2.6 s) it is lost and
// the reconnection timer runs.
void TestSupervision::lossIsDeclaredTwoAndAHalfSecondsAfterTheLastFrame() {
    StartIn(SettingsFile("", false));
    TMF w;
    QTRY_VERIFY_WITH_TIMEOUT(w.TimerConnect->isActive(), 400);

    QElapsedTimer clock;
    qint64 lostAt = -1;
    // Connected after the window's own handler, so it looks right after each watchdog tick.
    connect(w.TimerDTest, &QTimer::timeout, this, [&] {
        if (lostAt < 0 && !DevState.Link.LinkAlive) lostAt = clock.elapsed();
    });
    StandInForAValidFrame(w);
    clock.start();
    QTRY_VERIFY_WITH_TIMEOUT(lostAt >= 0, 3500);
    QVERIFY2(lostAt >= 2450 && lostAt <= 2800, qPrintable(QString("lost after %1 ms").arg(lostAt)));
    QVERIFY(w.TimerConnect->isActive());
    QCOMPARE(DevState.Link.SilenceCount, 25);
}

// With automatic connection off the reconnection timer ticks idly; the operator's connect dials the
// address typed and stores it in the settings file at once, before any frame.
void TestSupervision::withoutAutoConnectOnlyTheOperatorDials() {
    SilentInstrument instrument("127.0.0.132");
    QVERIFY(instrument.Listening());
    StartIn(SettingsFile("127.0.0.99", false));
    TMF w;
    QTest::qWait(3400);
    QVERIFY(w.TimerConnect->isActive());
    QCOMPARE(instrument.Accepted(), 0);

    QTRY_VERIFY_WITH_TIMEOUT(w.ui->BConnect->isEnabled(), 1000);
    w.ui->Edit_Server_IP->clear();
    QTest::keyClicks(w.ui->Edit_Server_IP, "127.0.0.132");
    QTest::mouseClick(w.ui->BConnect, Qt::LeftButton);
    QCOMPARE(StoredAddress(), QString("127.0.0.132"));
    QTRY_COMPARE_WITH_TIMEOUT(instrument.Accepted(), 1, 1000);
    QCOMPARE(w.ClientSocket->Port(), Port);
    QVERIFY(!DevState.Link.LinkAlive);
    QCOMPARE(messages_, QStringList{});
}

// The socket refuses a new address while open: the click throws before anything changes, the
// connection stays and the settings are not saved.
void TestSupervision::connectToAnotherAddressWhileOpenChangesNothing() {
    SilentInstrument first("127.0.0.133");
    SilentInstrument second("127.0.0.134");
    QVERIFY(first.Listening() && second.Listening());
    StartIn(SettingsFile("127.0.0.133", false));
    TMF w;
    w.BConnectClick();
    QTRY_COMPARE_WITH_TIMEOUT(first.Accepted(), 1, 1000);

    w.ui->Edit_Server_IP->setText("127.0.0.134");
    QVERIFY_THROWS_EXCEPTION(SocketBusyError, w.BConnectClick());
    QCOMPARE(StoredAddress(), QString("127.0.0.133"));
    QTest::qWait(200);
    QCOMPARE(second.Accepted(), 0);
    QCOMPARE(first.DroppedAt(0), -1);
    QVERIFY(w.ClientSocket->Connected());

    // The same address only saves.
    w.ui->Edit_Server_IP->setText("127.0.0.133");
    w.BConnectClick();
    QTest::qWait(100);
    QCOMPARE(first.Accepted(), 1);
    QCOMPARE(first.DroppedAt(0), -1);
}

void TestSupervision::disconnectLeavesTheLinkStateToTheWatchdog() {
    SilentInstrument instrument("127.0.0.135");
    QVERIFY(instrument.Listening());
    StartIn(SettingsFile("127.0.0.135", false));
    TMF w;
    w.BConnectClick();
    QTRY_COMPARE_WITH_TIMEOUT(instrument.Accepted(), 1, 1000);
    StandInForAValidFrame(w);
    w.BDisconnectClick();
    QTRY_VERIFY_WITH_TIMEOUT(instrument.DroppedAt(0) >= 0, 1000);
    QVERIFY(DevState.Link.LinkAlive);
    QVERIFY(!w.TimerConnect->isActive());
}

// A refused connection shows the operator nothing; an address that is no address is told (once, see
// below) and still stored.
void TestSupervision::refusedConnectionShowsNothing() {
    StartIn(SettingsFile("127.0.0.136", false));
    TMF w;
    w.BConnectClick();
    QTest::qWait(300);
    QCOMPARE(messages_, QStringList{});
    w.ui->Edit_Server_IP->setText("not an address");
    w.BConnectClick();
    QTest::qWait(100);
    QCOMPARE(messages_.size(), 1);
    QCOMPARE(StoredAddress(), QString("not an address"));
}

void TestSupervision::closingTheWindowSavesTheSettings() {
    StartIn(SettingsFile("127.0.0.137", false));
    TMF w;
    w.ui->Edit_Server_IP->setText("10.1.2.3");
    QCOMPARE(StoredAddress(), QString("127.0.0.137"));
    w.close();
    QCOMPARE(StoredAddress(), QString("10.1.2.3"));
}

// The receive timer ticks while bytes wait and stops once they are taken, so that an idle station
// sleeps; arriving bytes start it again, also for the second part of a frame.
void TestSupervision::receiveTimerRunsOnlyWhileBytesWait() {
    QTcpServer instrument;
    QVERIFY(instrument.listen(QHostAddress("127.0.0.138"), Port));
    StartIn(SettingsFile("127.0.0.138", false));
    TMF w;
    QTRY_VERIFY_WITH_TIMEOUT(!w.Timer_100Hz->isActive(), 1000);
    QTRY_VERIFY_WITH_TIMEOUT(w.ui->BConnect->isEnabled(), 1000);
    w.ui->Edit_Server_IP->setText("127.0.0.138");
    QTest::mouseClick(w.ui->BConnect, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(instrument.hasPendingConnections(), 2000);
    QTcpSocket* peer = instrument.nextPendingConnection();

    TelemetryFrame frame;
    frame.Mode = 1;
    for (std::uint16_t sequence = 1; sequence <= 3; ++sequence) {
        frame.Sequence = sequence;
        const FrameBytes bytes = EncodeTelemetry(frame);
        const auto* data = reinterpret_cast<const char*>(bytes.data());
        peer->write(data, 20);
        peer->flush();
        // The first part alone leaves the timer stopped once it has been read.
        QTRY_VERIFY_WITH_TIMEOUT(!w.Timer_100Hz->isActive() && w.ClientSocket->BytesWaiting() == 0, 2000);
        peer->write(data + 20, FrameSize - 20);
        peer->flush();
        QTRY_COMPARE_WITH_TIMEOUT(peer->bytesAvailable(), qint64(FrameSize) * sequence, 2000);
        QTRY_VERIFY_WITH_TIMEOUT(!w.Timer_100Hz->isActive(), 1000);
    }
    QVERIFY(DevState.Link.LinkAlive);
    QCOMPARE(int(DevState.Telemetry.DevMode), 1);
}

// 63 bytes of a frame on one connection and its last byte on the next make no frame.
void TestSupervision::bytesOfAClosedConnectionDoNotMeetTheNext() {
    QTcpServer instrument;
    QVERIFY(instrument.listen(QHostAddress("127.0.0.139"), Port));
    StartIn(SettingsFile("127.0.0.139", false));
    TMF w;
    QTRY_VERIFY_WITH_TIMEOUT(w.ui->BConnect->isEnabled(), 1000);
    TelemetryFrame frame;
    frame.Mode = 1;
    frame.Sequence = 9;
    const FrameBytes bytes = EncodeTelemetry(frame);
    const auto* data = reinterpret_cast<const char*>(bytes.data());

    QTest::mouseClick(w.ui->BConnect, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(instrument.hasPendingConnections(), 2000);
    QTcpSocket* first = instrument.nextPendingConnection();
    QTRY_VERIFY_WITH_TIMEOUT(w.ClientSocket->Connected(), 2000);
    first->write(data, FrameSize - 1);
    first->flush();
    // Read by the station, and waiting in its receive loop for the rest of the frame.
    QTest::qWait(300);
    QCOMPARE(w.ClientSocket->BytesWaiting(), qint64(0));
    QTest::mouseClick(w.ui->BDisconnect, Qt::LeftButton);
    QTest::mouseClick(w.ui->BConnect, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(instrument.hasPendingConnections(), 2000);
    QTcpSocket* second = instrument.nextPendingConnection();
    second->write(data + FrameSize - 1, 1);
    second->flush();
    QTest::qWait(200);
    QCOMPARE(second->bytesAvailable(), qint64(0));
    QCOMPARE(int(DevState.Telemetry.DevMode), 0);
    // A whole frame on the new connection is taken as ever.
    second->write(data, FrameSize);
    QTRY_COMPARE_WITH_TIMEOUT(second->bytesAvailable(), qint64(FrameSize), 2000);
    QCOMPARE(int(DevState.Telemetry.DevMode), 1);
}

// An instrument whose record the station cannot keep (no results file chosen): its live frames keep their
// pace of ten a second, and the record comes again as soon as the answer to it arrives, as the simulator
// sends it. The station answers each valid frame once, and holds its answers while the record waits, so
// the record comes again at the live pace rather than as fast as the link carries it.
void TestSupervision::answersWhileARecordWaitsFollowTheFrames() {
    const QString address = QStringLiteral("127.0.9.2");
    QTcpServer instrument;
    QVERIFY(instrument.listen(QHostAddress(address), Port));
    StartIn(SettingsFile(address, false));
    TMF w;
    QTRY_VERIFY_WITH_TIMEOUT(w.ui->BConnect->isEnabled(), 1000);
    w.ui->Edit_Server_IP->setText(address);
    QTest::mouseClick(w.ui->BConnect, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(instrument.hasPendingConnections(), 2000);
    QPointer<QTcpSocket> peer = instrument.nextPendingConnection();

    std::uint16_t sequence = 0;
    qint64 frames = 0, records = 0, answers = 0, recordAnswerDue = 0;
    QByteArray inbox;
    const auto send = [&](bool record) {
        if (!peer) return;
        TelemetryFrame f;
        f.Mode = 5;
        f.EeRecCount = 1;
        f.Sequence = ++sequence;
        f.RecordIndex = record ? 1 : 0;
        f.Ticks = record ? 60 * 15625 : 3600 * 15625 + 1562 * std::uint64_t(sequence);
        f.Adc = 1500;
        const FrameBytes bytes = EncodeTelemetry(f);
        peer->write(reinterpret_cast<const char*>(bytes.data()), FrameSize);
        ++frames;
        if (!record) return;
        ++records;
        // The station answers in order: this frame's answer is the one with this number.
        recordAnswerDue = frames;
    };
    connect(peer, &QTcpSocket::readyRead, this, [&] {
        inbox += peer->readAll();
        for (; inbox.size() >= FrameSize; inbox.remove(0, FrameSize))
            if (++answers == recordAnswerDue) send(true);
    });
    QTimer live;
    connect(&live, &QTimer::timeout, this, [&] { send(false); });
    live.start(100);
    send(true);
    QTRY_COMPARE_WITH_TIMEOUT(DevState.Link.RecordWaitReason, RecordWait::NoFile, 3000);

    QElapsedTimer clock;
    clock.start();
    const qint64 framesBefore = frames, recordsBefore = records, answersBefore = answers;
    QTest::qWait(2000);
    const double seconds = double(clock.elapsed()) / 1000.0;
    const double framesRate = double(frames - framesBefore) / seconds;
    const double recordRate = double(records - recordsBefore) / seconds;
    const double answerRate = double(answers - answersBefore) / seconds;
    const QString figures = QStringLiteral("%1 frames, %2 of them the record, %3 answers a second")
                                .arg(framesRate, 0, 'f', 1)
                                .arg(recordRate, 0, 'f', 1)
                                .arg(answerRate, 0, 'f', 1);
    qInfo("%s", qPrintable(figures));
    // One answer a frame, none beside them: at most the answers held back for the next wake are missing.
    QVERIFY2(answers <= frames && frames - answers <= 3, qPrintable(figures));
    QVERIFY2(std::abs(answerRate - framesRate) <= 2.0, qPrintable(figures));
    // The record comes again, at no more than the live pace.
    QVERIFY2(recordRate >= 5.0 && recordRate <= 11.0, qPrintable(figures));
    QCOMPARE(DevState.Link.RecIndex, std::uint16_t{0});
    QVERIFY(DevState.Link.LinkAlive);
}

// Settings.bin may hold a byte order mark or a NUL with junk behind the address: it is never dialled,
// the operator is told once (not at every reconnection), and the connection controls stay usable.
void TestSupervision::addressThatIsNoIpv4LiteralIsToldOnce() {
    QByteArray settings = SettingsFile("127.0.0.140", true);
    settings.prepend("\xEF\xBB\xBF");
    StartIn(settings);
    TMF w;
    QTRY_COMPARE_WITH_TIMEOUT(messages_.size(), 1, 8000);
    QVERIFY(messages_.front().startsWith(QStringLiteral("  Адрес прибора «")));
    QTest::qWait(3500);
    QCOMPARE(messages_.size(), 1);
    QVERIFY(!w.ClientSocket->Active());
    w.ui->CheckBoxAutoConnect->setChecked(false);
    QTRY_VERIFY_WITH_TIMEOUT(w.ui->BConnect->isEnabled() && w.ui->Edit_Server_IP->isEnabled(), 1000);
    // Another bad text is told again; a good one is dialled.
    w.ui->Edit_Server_IP->setText(QStringLiteral("127.0.0.1") + QChar(0) + QStringLiteral("junk"));
    QTest::mouseClick(w.ui->BConnect, Qt::LeftButton);
    QCOMPARE(messages_.size(), 2);
    QVERIFY(messages_.back().contains(QChar(0xFFFD)));
    QTcpServer instrument;
    QVERIFY(instrument.listen(QHostAddress("127.0.0.140"), Port));
    w.ui->Edit_Server_IP->setText(QStringLiteral("127.0.0.140"));
    QTest::mouseClick(w.ui->BConnect, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(instrument.hasPendingConnections(), 2000);
    QCOMPARE(messages_.size(), 2);
}

QTEST_MAIN(TestSupervision)
#include "test_supervision.moc"
