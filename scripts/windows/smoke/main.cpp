// Checks what the station needs of the Windows Qt and prints one line per check; exits non-zero when a
// check that must hold fails. The code page line is information: a Qt without ICU has no windows-1251.
#include <QApplication>
#include <QHostAddress>
#include <QLabel>
#include <QLibraryInfo>
#include <QStringDecoder>
#include <QStyle>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

namespace {

// Only failed mandatory checks are counted; one is enough to turn the exit code into 1.
int failures = 0;

// A failed check prints FAIL and counts when it is mandatory, and prints note without touching the
// exit code otherwise. An empty detail drops the colon as well.
void Report(bool ok, const char* what, const QString& detail = {}, bool mandatory = true) {
    std::printf("%s %s%s%s\n", ok ? "ok  " : (mandatory ? "FAIL" : "note"), what,
                detail.isEmpty() ? "" : ": ", detail.toUtf8().constData());
    // Flushed per line, so a later crash or hang cannot swallow results when stdout is a pipe or a
    // file.
    std::fflush(stdout);
    if (!ok && mandatory) ++failures;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    int seconds = 2;
    // The flag needs a value after it; text that is not a number becomes 0, which leaves the
    // network exchange no waiting time.
    if (int i = args.indexOf("--seconds"); i >= 0 && i + 1 < args.size()) seconds = args[i + 1].toInt();
    QString picture;
    if (int i = args.indexOf("--grab"); i >= 0 && i + 1 < args.size()) picture = args[i + 1];

    Report(true, "platform", QApplication::platformName() + ", style " + app.style()->name());
    Report(true, "plugins", QLibraryInfo::path(QLibraryInfo::PluginsPath));

    const QString caption = QStringLiteral("Станция КвР7: проверка сборки");
    QWidget window;
    window.setWindowTitle(caption);
    // The layout belongs to the window, and addWidget hands it the labels too, so nothing here is
    // deleted by hand.
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel(QStringLiteral("  Прибор  IP 127.0.150.1   ПРОСТОЙ"));
    QFont big = label->font();
    big.setPointSize(14);
    label->setFont(big);
    layout->addWidget(label);
    layout->addWidget(new QLabel(QStringLiteral("Напряжение, В: 2,200   Ёмкость: 1 000 мкФ")));
    window.resize(420, 120);
    window.show();
    Report(window.windowTitle() == caption, "Cyrillic caption round trip");
    // Prints the family asked for and, in brackets, the one the system really matched.
    Report(true, "font", label->font().family() + " (" + QFontInfo(label->font()).family() + ")");

    QStringDecoder decoder("windows-1251");
    Report(decoder.isValid(), "QStringDecoder(\"windows-1251\")", decoder.isValid() ? "valid" : "not valid",
           false);
    // Mandatory, unlike the line above: a missing decoder is only noted, but one that decodes
    // wrongly fails the run.
    if (decoder.isValid())
        Report(QString(decoder.decode(QByteArray("\xcf\xf0\xe8\xe1\xee\xf0"))) == QStringLiteral("Прибор"),
               "cp1251 decode");

    // A client and a server in one event loop, as the station and the simulator meet in the tests.
    QTcpServer server;
    const QHostAddress loopback(QStringLiteral("127.0.150.1"));
    // Port 0 lets the system choose a free one; the client asks the server for it below.
    const bool listening = server.listen(loopback, 0);
    Report(listening, "listen on 127.0.150.1", listening ? QString() : server.errorString());
    QTcpSocket client;
    QByteArray echoed;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* peer = server.nextPendingConnection();
        QObject::connect(peer, &QTcpSocket::readyRead, peer, [peer] { peer->write(peer->readAll()); });
    });
    // The space ends the hex escape, so seven bytes travel: two raw ones and " ping".
    QObject::connect(&client, &QTcpSocket::connected, [&] { client.write("\x55\xaa ping"); });
    // TCP may deliver the echo in pieces, so they are joined and compared only when the timer
    // fires.
    QObject::connect(&client, &QTcpSocket::readyRead, [&] { echoed += client.readAll(); });
    client.connectToHost(loopback, server.serverPort());

    // Nothing connects or echoes until app.exec runs the loop; this timer sets the waiting time,
    // makes the closing checks and ends the loop.
    QTimer::singleShot(seconds * 1000, &app, [&] {
        const bool connected = client.state() == QAbstractSocket::ConnectedState;
        Report(connected, "TCP connected", connected ? QString() : client.errorString());
        Report(echoed == QByteArray("\x55\xaa ping"), "TCP echo", QString::fromLatin1(echoed.toHex()));
        if (!picture.isEmpty()) Report(window.grab().save(picture), "window grabbed", picture);
        app.quit();
    });
    app.exec();
    std::printf("%s\n", failures ? "smoke: FAILED" : "smoke: passed");
    return failures ? 1 : 0;
}
