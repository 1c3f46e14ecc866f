// The supervision logic with recorded hooks: the watchdog's count and loss, the reconnection timer
// that is enabled but never restarted, and the order close, pause, address, open of a reconnection.
#include "link/devicestate.h"
#include "link/supervision.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <stdexcept>

// Drives a ConnectionSupervisor by hand: Make wires its hooks to the fixture's members, each test
// calls the tick or operator methods, then compares events_, the global DevState and the state of
// reconnect_. The hooks only record, so no port is opened. The re-open after a pause comes from
// the event loop, so a test that expects it, or its absence, has to wait with QTest::qWait or
// QTRY. Since all tests share one fixture object and DevState, init puts both back first.
class TestSupervisor : public QObject {
    Q_OBJECT
private slots:
    void init();
    void watchdogDeclaresLossAtTheTwentySixthSilentTick();
    void watchdogNeverRestartsTheReconnectionTimer();
    void reconnectionWithoutAutoConnectDoesNothing();
    void reconnectionClosesPausesThenOpensTheAddressTypedThen();
    void lateTickDuringThePauseIsIgnored();
    void operatorActionDuringThePauseWins_data();
    void operatorActionDuringThePauseWins();
    void refusedOpenReachesTheCaller();

private:
    // The hooks capture this and hand out the address of reconnect_, so the supervisor must not
    // outlive the fixture; each test keeps it in a local.
    std::unique_ptr<ConnectionSupervisor> Make();

    QStringList events_;
    QString address_ = "127.0.0.9";
    bool autoConnect_ = true;
    bool openThrows_ = false;
    QElapsedTimer clock_;
    qint64 closedAt_ = -1;
    qint64 openedAt_ = -1;
    // Nothing is connected to its timeout: tests read only whether it runs and how long is left,
    // and call ReconnectTick themselves.
    QTimer reconnect_;
};

void TestSupervisor::init() {
    DevState = DeviceState{};
    events_.clear();
    address_ = "127.0.0.9";
    autoConnect_ = true;
    openThrows_ = false;
    closedAt_ = openedAt_ = -1;
    reconnect_.stop();
    reconnect_.setInterval(3000);
    // A coarse timer may drift by 5%, 150 ms of 3000, which would blur the remainingTime check.
    reconnect_.setTimerType(Qt::PreciseTimer);
    clock_.start();
}

std::unique_ptr<ConnectionSupervisor> TestSupervisor::Make() {
    SupervisionHooks hooks;
    hooks.Address = [this] { return address_; };
    hooks.AutoConnect = [this] { return autoConnect_; };
    hooks.Open = [this](const QString& address, std::uint16_t port) {
        // Throws before anything is recorded, so a refused open leaves events_ empty.
        if (openThrows_) throw std::runtime_error("busy");
        openedAt_ = clock_.elapsed();
        events_.append(QStringLiteral("open %1:%2").arg(address).arg(port));
    };
    hooks.Close = [this] {
        closedAt_ = clock_.elapsed();
        events_.append("close");
    };
    hooks.ReconnectTimer = [this] { return &reconnect_; };
    return std::make_unique<ConnectionSupervisor>(std::move(hooks));
}

void TestSupervisor::watchdogDeclaresLossAtTheTwentySixthSilentTick() {
    auto supervisor = Make();
    // From start-up: the count already stands at 25, so the first tick declares the loss.
    supervisor->WatchdogTick();
    QVERIFY(!DevState.Link.LinkAlive);
    QVERIFY(reconnect_.isActive());

    // A valid frame, as the receive loop marks it.
    reconnect_.stop();
    DevState.Link.LinkAlive = true;
    DevState.Link.SilenceCount = 0;
    // Tick 1 takes the count from 0 to 1 and tick 25 takes it to 25, all with the link alive; only
    // the next tick finds the limit reached.
    for (int tick = 1; tick <= 25; ++tick) {
        supervisor->WatchdogTick();
        QCOMPARE(DevState.Link.SilenceCount, tick);
        QVERIFY(DevState.Link.LinkAlive);
        QVERIFY(!reconnect_.isActive());
    }
    supervisor->WatchdogTick();
    QCOMPARE(DevState.Link.SilenceCount, 25);
    QVERIFY(!DevState.Link.LinkAlive);
    QVERIFY(reconnect_.isActive());
    // The watchdog only starts the timer; closing and opening are left to ReconnectTick.
    QVERIFY(events_.isEmpty());
}

void TestSupervisor::watchdogNeverRestartsTheReconnectionTimer() {
    auto supervisor = Make();
    supervisor->WatchdogTick();
    QVERIFY(reconnect_.isActive());
    QTest::qWait(300);
    for (int i = 0; i < 3; ++i)
        supervisor->WatchdogTick();
    // After 300 ms about 2700 of 3000 are left, so 2750 allows 50 ms of slack; a restart by one of
    // the three ticks would show nearly 3000.
    QVERIFY2(reconnect_.remainingTime() <= 2750, qPrintable(QString::number(reconnect_.remainingTime())));
}

void TestSupervisor::reconnectionWithoutAutoConnectDoesNothing() {
    auto supervisor = Make();
    autoConnect_ = false;
    reconnect_.start();
    supervisor->ReconnectTick();
    QTest::qWait(150);
    QVERIFY(events_.isEmpty());
    QVERIFY(reconnect_.isActive());
}

void TestSupervisor::reconnectionClosesPausesThenOpensTheAddressTypedThen() {
    auto supervisor = Make();
    reconnect_.start();
    supervisor->ReconnectTick();
    // The close happens inside the tick itself, while the open is still pending.
    QCOMPARE(events_, QStringList{"close"});
    QVERIFY(supervisor->ReopenPending());
    // The address is read after the pause, not at the tick.
    address_ = "127.0.0.10";
    QTRY_COMPARE_WITH_TIMEOUT(events_, (QStringList{"close", "open 127.0.0.10:5003"}), 1000);
    // Sets only the shortest pause; the longest is bounded by the 1000 ms wait above.
    QVERIFY2(openedAt_ - closedAt_ >= 95, qPrintable(QString::number(openedAt_ - closedAt_)));
    QVERIFY(!supervisor->ReopenPending());
    QVERIFY(reconnect_.isActive());
}

void TestSupervisor::lateTickDuringThePauseIsIgnored() {
    auto supervisor = Make();
    supervisor->ReconnectTick();
    QTest::qWait(50);
    supervisor->ReconnectTick();
    // Long enough for a second re-open, had the tick at 50 ms scheduled one, to appear in events_.
    QTest::qWait(200);
    QCOMPARE(events_, (QStringList{"close", "open 127.0.0.9:5003"}));
}

void TestSupervisor::operatorActionDuringThePauseWins_data() {
    QTest::addColumn<bool>("connect");
    QTest::addColumn<QStringList>("events");
    // One open in all: the re-open left pending must not add a second after Connect.
    QTest::newRow("connect") << true << QStringList{"close", "open 127.0.0.9:5003"};
    // The second close is Disconnect's own, and no open may follow it.
    QTest::newRow("disconnect") << false << QStringList{"close", "close"};
}

// The blocking pause the reconnection stands for would have run the click after the re-open; what
// the operator asked for is what holds in the end.
void TestSupervisor::operatorActionDuringThePauseWins() {
    QFETCH(bool, connect);
    QFETCH(QStringList, events);
    auto supervisor = Make();
    supervisor->ReconnectTick();
    if (connect)
        supervisor->Connect();
    else
        supervisor->Disconnect();
    QTest::qWait(200);
    QCOMPARE(events_, events);
}

void TestSupervisor::refusedOpenReachesTheCaller() {
    auto supervisor = Make();
    openThrows_ = true;
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, supervisor->Connect());
    QVERIFY(events_.isEmpty());
}

QTEST_GUILESS_MAIN(TestSupervisor)
#include "test_supervisor.moc"
