/*
 * Tests a TCP client against a QTcpServer living in the same thread, so neither end gets far
 * unless the test waits or runs events. A typical case calls Listen, which starts a server and
 * points the client at it, then Connect, which opens the client and hands back the server's end to
 * write to or read from. A new client is built for each case, and its error events are recorded in
 * a list that the case checks. The later cases hold one end still to see where bytes pile up and
 * which frames are refused.
 */
#include "platform/clientsocket.h"
#include "platform/processfigures.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <QElapsedTimer>

#include <cerrno>
#include <cstring>

#include <memory>
#include <vector>

// Real TCP on loopback. Every case has its own 127.0.0.x address and an ephemeral port, so this
// executable runs beside the others without sharing a listener.
class TestSocket : public QObject {
    Q_OBJECT

    struct Error {
        // Compared with ClientSocket's enumerators through int(); Code is compared with errno
        // values such as ECONNREFUSED.
        int Kind;
        int Code;
    };

    std::unique_ptr<ClientSocket> client_;
    std::unique_ptr<QTcpServer> server_;
    std::vector<Error> errors_;
    int nextHost_ = 20;

    QString NextHost() { return QStringLiteral("127.0.0.%1").arg(nextHost_++); }

    // Starts a listener on a fresh address and points the client at it.
    void Listen() {
        server_ = std::make_unique<QTcpServer>();
        const QString host = NextHost();
        // Port 0 lets the system pick a free port, so serverPort() has a usable number only after
        // this call. A failed check here returns from Listen only, not from the case that called
        // it.
        QVERIFY(server_->listen(QHostAddress(host), 0));
        client_->SetAddress(host);
        client_->SetPort(server_->serverPort());
    }

    // Opens the client and returns the server's side of the connection.
    QTcpSocket* Connect() {
        client_->Open();
        // The server's side is accepted first; the client then learns of its own connection
        // through events, which qWaitFor keeps running. Null means that one of the two steps took
        // over 5 seconds, so callers check the pointer before using it. The socket stays owned by
        // server_ and goes with it.
        if (!server_->waitForNewConnection(5000)) return nullptr;
        QTcpSocket* peer = server_->nextPendingConnection();
        return QTest::qWaitFor([this] { return client_->Connected(); }, 5000) ? peer : nullptr;
    }

    // Polls until at least size bytes have come or 5 seconds have passed, so the result may be
    // short and callers compare the whole content. max bounds a single read, not the total.
    QByteArray ReceiveUntil(int size, int max = 8192) {
        QByteArray got;
        std::vector<std::uint8_t> buffer(max);
        QElapsedTimer clock;
        clock.start();
        while (got.size() < size && clock.elapsed() < 5000) {
            // Zero and negative results are treated alike: wait 5 ms with events running, which
            // lets both sockets of this thread move data, then try again.
            const int n = client_->Receive(buffer.data(), max);
            if (n > 0)
                got.append(reinterpret_cast<const char*>(buffer.data()), n);
            else
                QTest::qWait(5);
        }
        return got;
    }

private slots:
    void init() {
        client_ = std::make_unique<ClientSocket>();
        errors_.clear();
        // The code is copied into errors_ before the reference is cleared, so a case still sees
        // the value that was reported.
        client_->OnError = [this](int kind, int& code) {
            errors_.push_back({kind, code});
            code = 0;
        };
    }

    // The client goes first, so the closing of the server's sockets cannot raise a disconnect
    // event in a handler that writes to errors_.
    void cleanup() {
        client_.reset();
        server_.reset();
    }

    // Without a connection the two calls differ: Receive gives 0, the same as "nothing yet", while
    // Send gives -1.
    void idleSocketReceivesNothingAndCannotSend() {
        std::uint8_t buffer[16];
        QCOMPARE(client_->Receive(buffer, sizeof buffer), 0);
        const std::uint8_t frame[4] = {1, 2, 3, 4};
        QCOMPARE(client_->Send(frame, sizeof frame), -1);
        QVERIFY(!client_->Active());
    }

    void exchangesDataArrivingInPieces() {
        Listen();
        QTcpSocket* peer = Connect();
        QVERIFY(peer);
        std::uint8_t buffer[16];
        QCOMPARE(client_->Receive(buffer, sizeof buffer), 0);

        // The flush and the pause make the two writes likely to arrive apart. TCP keeps no
        // boundaries between writes, so the case asks only that the ten bytes come in order.
        peer->write("abc");
        peer->flush();
        QTest::qWait(20);
        peer->write("defghij");
        peer->flush();
        QCOMPARE(ReceiveUntil(10), QByteArray("abcdefghij"));

        // A read never hands out more than asked for.
        peer->write("0123456789");
        peer->flush();
        // With ten bytes waiting, the first read takes four and ends the loop; the other six must
        // still be there for the next call.
        QCOMPARE(ReceiveUntil(4, 4), QByteArray("0123"));
        QCOMPARE(ReceiveUntil(6), QByteArray("456789"));

        const std::uint8_t frame[3] = {0x03, 0x00, 0xFF};
        QCOMPARE(client_->Send(frame, sizeof frame), 3);
        QTRY_COMPARE(peer->bytesAvailable(), 3);
        // The length is given because the literal holds a zero byte, at which a plain C string
        // would end after one character.
        QCOMPARE(peer->readAll(), QByteArray("\x03\x00\xFF", 3));
        QVERIFY(errors_.empty());
    }

    void openWhileActiveKeepsTheConnection() {
        Listen();
        QTcpSocket* peer = Connect();
        QVERIFY(peer);
        // Setting the address and port to the values they already have is allowed on an open
        // connection; only a change is refused.
        client_->SetAddress(client_->Address());
        client_->SetPort(client_->Port());
        client_->Open();
        // Gives a second connection time to reach the listener, so that finding none pending means
        // something.
        QTest::qWait(50);
        QVERIFY(!server_->hasPendingConnections());
        QVERIFY(client_->Connected());
        peer->write("x");
        QCOMPARE(ReceiveUntil(1), QByteArray("x"));
    }

    void changingAddressWhileConnectedThrows() {
        Listen();
        QTcpSocket* peer = Connect();
        QVERIFY(peer);
        const QString address = client_->Address();
        // Written out instead of using the macro below because the message itself, which the
        // operator reads, is compared too.
        try {
            client_->SetAddress(QStringLiteral("127.0.0.99"));
            QFAIL("no SocketBusyError");
        } catch (const SocketBusyError& e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral(
                         "  Нельзя сменить адрес прибора при открытом соединении! Сначала разъедините."));
        }
        QVERIFY_THROWS_EXCEPTION(SocketBusyError, client_->SetPort(client_->Port() + 1));
        // A refused change must leave the old address in place and the connection working; after
        // Close the same call is accepted.
        QCOMPARE(client_->Address(), address);
        QVERIFY(client_->Connected());
        peer->write("still here");
        QCOMPARE(ReceiveUntil(10), QByteArray("still here"));

        client_->Close();
        QVERIFY(!client_->Active());
        client_->SetAddress(QStringLiteral("127.0.0.99"));
        QCOMPARE(client_->Address(), QStringLiteral("127.0.0.99"));
    }

    void closeAndReopen() {
        Listen();
        QTcpSocket* first = Connect();
        QVERIFY(first);
        client_->Close();
        QVERIFY(!client_->Active());
        // Waits until the server's side has seen the close, so that the second Connect starts from
        // a finished connection on the same listener.
        QTRY_COMPARE(first->state(), QAbstractSocket::UnconnectedState);
        QTcpSocket* second = Connect();
        QVERIFY(second);
        second->write("again");
        QCOMPARE(ReceiveUntil(5), QByteArray("again"));
    }

    void peerCloseDropsTheConnectionKeepingItsLastBytes() {
        Listen();
        QTcpSocket* peer = Connect();
        QVERIFY(peer);
        peer->write("last words");
        peer->flush();
        peer->disconnectFromHost();
        // The client has dropped the connection before anything is read, so the bytes compared
        // next must have been kept beyond its end.
        QTRY_VERIFY(!client_->Active());
        QCOMPARE(ReceiveUntil(10), QByteArray("last words"));
        QCOMPARE(errors_.size(), std::size_t(1));
        QCOMPARE(errors_[0].Kind, int(ClientSocket::ErrorDisconnect));
        // An orderly close by the peer is reported once, as a disconnect carrying this code.
        QCOMPARE(errors_[0].Code, ECONNRESET);
        const std::uint8_t frame[1] = {1};
        QCOMPARE(client_->Send(frame, 1), -1);
    }

    void refusedConnectionReportsOnlyThroughTheEvent() {
        QTcpServer probe;
        const QString host = NextHost();
        QVERIFY(probe.listen(QHostAddress(host), 0));
        // Read before close(), since a server that no longer listens has no port. The port was
        // free a moment ago and now has no listener, which makes the system refuse the connection.
        const quint16 port = probe.serverPort();
        probe.close();
        client_->SetAddress(host);
        client_->SetPort(port);
        client_->Open();
        QTRY_COMPARE(errors_.size(), std::size_t(1));
        QCOMPARE(errors_[0].Kind, int(ClientSocket::ErrorConnect));
        QCOMPARE(errors_[0].Code, ECONNREFUSED);
        QVERIFY(!client_->Active());
    }

    // A peer sending far more than the station takes: the bytes wait in the system, not in the process,
    // and every one of them is handed out in order once the station reads.
    void floodWaitsInTheSystem() {
        Listen();
        QTcpSocket* peer = Connect();
        QVERIFY(peer);
        QByteArray sent(8 * 1024 * 1024, Qt::Uninitialized);
        // The i / 251 term keeps the pattern from repeating every 256 bytes: i = 0 gives 0, and i
        // = 256 gives 1792 + 1, which is 1 in a byte. A lost or swapped block therefore shows in
        // the comparison.
        for (qsizetype i = 0; i < sent.size(); ++i)
            sent[i] = char(i * 7 + i / 251);
        peer->write(sent);
        // Events run but nobody calls Receive, so the client takes in what it is willing to hold
        // and the rest must stay outside.
        QTest::qWait(300);
        QVERIFY2(client_->BytesWaiting() <= ClientSocket::ReadBufferBytes,
                 qPrintable(QString::number(client_->BytesWaiting())));
        const QByteArray got = ReceiveUntil(int(sent.size()));
        QCOMPARE(got.size(), sent.size());
        QVERIFY(got == sent);
    }

    // A peer that never reads: once the system's buffer is full, frames are dropped, not queued.
    void framesForAPeerThatDoesNotReadAreDropped() {
        Listen();
        QTcpSocket* peer = Connect();
        QVERIFY(peer);
        // A one-byte read buffer makes the peer stop taking data from the system, so the path
        // fills up from its end.
        peer->setReadBufferSize(1);
        const std::vector<std::uint8_t> frame(64, 0x5A);
        int dropped = 0;
        // Ends at 1000 refused frames; the upper bound, 400000 frames of 64 bytes or 25.6 MB, only
        // stops the loop if nothing is ever refused.
        for (int i = 0; i < 400000 && dropped < 1000; ++i) {
            if (client_->Send(frame.data(), 64) < 0) ++dropped;
            if (i % 1000 == 0) QCoreApplication::processEvents();
        }
        QCOMPARE(dropped, 1000);
        QVERIFY(client_->Connected());
    }

    // Frames go to the system directly while nothing waits in the process, and through the process's
    // queue once the system's buffer is full, until that queue is empty again, even when the system
    // has room before then: every frame taken arrives whole and in order.
    void framesTakenArriveWholeAndInOrder() {
        Listen();
        QTcpSocket* peer = Connect();
        QVERIFY(peer);
        peer->setReadBufferSize(1);
        std::vector<std::uint32_t> taken;
        std::uint32_t next = 0;
        const auto send = [&] {
            std::uint8_t frame[64];
            // All 16 words of a frame hold its number, so a torn or mixed frame shows as a word
            // that differs. The number also advances for refused frames; taken lists just the
            // accepted ones.
            for (int i = 0; i < 64; i += 4)
                std::memcpy(frame + i, &next, 4);
            if (client_->Send(frame, 64) == 64) taken.push_back(next);
            ++next;
        };
        // No events run in this loop, so bytes that enter the client's queue stay there for the
        // steps that follow.
        while (client_->BytesQueued() == 0 && next < 100000)
            send();
        QVERIFY(client_->BytesQueued() > 0);

        // The peer empties the system's buffers behind the station's back (no event runs, so the
        // station's queue is still there); the frames sent now must still wait behind it.
        QByteArray got = peer->readAll();
        char chunk[4096];
        for (;;) {
            // Reads from the descriptor past the QTcpSocket, whose own buffer was emptied just
            // before; the other way round the bytes would be out of order.
            const qint64 n = ReceiveWithoutWaiting(peer->socketDescriptor(), chunk, sizeof chunk);
            if (n <= 0) break;
            got.append(chunk, n);
        }
        for (int i = 0; i < 3; ++i)
            send();

        peer->setReadBufferSize(0);
        // The frames sent after the drain count as well, if they were taken. A size of 0 above
        // lifts the peer's read limit so that all of them can arrive.
        const qint64 expected = qint64(taken.size()) * 64;
        QElapsedTimer clock;
        clock.start();
        while (got.size() < expected && clock.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            got += peer->readAll();
        }
        QCOMPARE(got.size(), expected);
        // Frame k begins at byte k * 64, which holds only if no frame was cut short or lost before
        // it.
        for (std::size_t k = 0; k < taken.size(); ++k) {
            std::uint32_t words[16];
            std::memcpy(words, got.constData() + k * 64, 64);
            for (const std::uint32_t word : words)
                QVERIFY2(word == taken[k], qPrintable(QString("frame %1 holds %2").arg(taken[k]).arg(word)));
        }
    }

    void unusableAddressFailsSilently_data() {
        QTest::addColumn<QString>("address");
        QTest::newRow("empty") << "";
        QTest::newRow("host name") << "localhost";
        QTest::newRow("ipv6") << "::1";
        QTest::newRow("out of range") << "127.0.0.256";
        QTest::newRow("text") << "прибор";
        QTest::newRow("byte order mark read as code page 1251") << "п»ї127.0.0.1";
        QTest::newRow("byte order mark") << QString(QChar(0xFEFF) + QStringLiteral("127.0.0.1"));
        // The text must not be cut at the NUL, which would leave a valid address.
        QTest::newRow("NUL and junk after it") << QString(QStringLiteral("127.0.0.1") + QChar(0) + "junk");
        QTest::newRow("trailing blank") << "127.0.0.1 ";
        QTest::newRow("three parts") << "127.0.1";
        QTest::newRow("hexadecimal part") << "127.0.0.0x1";
        // Two accepted addresses, so that a check refusing everything would not pass; leading
        // zeros in a part are allowed.
        QVERIFY(IsIpv4Literal(QStringLiteral("192.168.0.10")));
        QVERIFY(IsIpv4Literal(QStringLiteral("010.0.0.1")));
    }

    void unusableAddressFailsSilently() {
        QFETCH(QString, address);
        QVERIFY(!IsIpv4Literal(address));
        client_->SetAddress(address);
        client_->SetPort(5003);
        client_->Open();
        QVERIFY(!client_->Active());
        // Unlike a refused connection, an unusable address raises no event; the wait would let a
        // delayed one arrive.
        QTest::qWait(20);
        QVERIFY(errors_.empty());
    }
};

QTEST_GUILESS_MAIN(TestSocket)
#include "test_socket.moc"
