// The receive loop over a real TCP connection: a peer on loopback sends telemetry and gets one command
// frame back per valid frame, byte for byte.
#include "link/commandframe.h"
#include "link/devicestate.h"
#include "link/frames.h"
#include "link/receiveloop.h"
#include "platform/clientsocket.h"
#include "tests/link/goldenframes.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

class TestLinkSocket : public QObject {
    Q_OBJECT
private slots:
    void init() { DevState = DeviceState{}; }

    void peerReceivesOneAnswerPerValidFrame() {
        const QHostAddress address("127.0.0.41");
        QTcpServer server;
        QVERIFY2(server.listen(address, 5003), qPrintable(server.errorString()));

        ClientSocket socket;
        LinkHooks hooks;
        hooks.Read = [&](std::uint8_t* buffer, int max) { return socket.Receive(buffer, max); };
        hooks.Write = [&](const std::uint8_t* data, int size) { socket.Send(data, size); };
        hooks.ManualLevel = [] { return false; };
        ReceiveLoop loop(hooks);
        QTimer tick;
        tick.setInterval(5);
        QObject::connect(&tick, &QTimer::timeout, [&] { loop.Tick(); });
        tick.start();

        socket.SetAddress(address.toString());
        socket.SetPort(5003);
        socket.Open();
        QTRY_VERIFY(server.hasPendingConnections());
        QTcpSocket* peer = server.nextPendingConnection();
        QTRY_VERIFY(socket.Connected());

        // The expected answer is the one built from the state the frame leaves behind.
        DevState.Requests.ReqDiv25On = true;
        const QByteArray live = Hex(LiveFrameHex);
        QByteArray wrong = live;
        wrong[20] = char(wrong[20] + 1);
        peer->write(live + wrong + live); // the middle frame's checksum no longer holds
        QByteArray received;
        QTRY_VERIFY_WITH_TIMEOUT((received += peer->readAll()).size() >= 128, 5000);
        QTest::qWait(100);
        received += peer->readAll();
        QCOMPARE(received.size(), 128);

        QByteArray first = Hex("03 10 00 00 00 00 00 01 86 A0 03 7A 44 1C 40 00"
                               "42 FA 00 00 41 C8 00 00 40 A0 00 00");
        first += QByteArray(32, '\0');
        first += Hex("00 00");
        QByteArray second = first;
        second[1] = 0; // the request went out once
        auto withChecksum = [](QByteArray f) {
            const std::uint16_t sum = FrameChecksum(reinterpret_cast<const std::uint8_t*>(f.constData()));
            f += char(sum >> 8);
            f += char(sum & 0xFF);
            return f;
        };
        QCOMPARE(received.left(64), withChecksum(first));
        QCOMPARE(received.mid(64), withChecksum(second));
        QCOMPARE(DevState.Telemetry.DevTicks, std::int64_t{15625000});
        QVERIFY(DevState.Link.LinkAlive);
    }
};

QTEST_GUILESS_MAIN(TestLinkSocket)
#include "test_link_socket.moc"
