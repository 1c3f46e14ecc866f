#include "sim/simoptions.h"
#include "sim/simserver.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

// Only an async-signal-safe write here; the event loop picks the byte up and quits normally, so the
// summary is printed and sockets are closed in order.
void OnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

bool InstallSignalHandlers() {
    if (::pipe(signalPipe) != 0) return false;
    for (int fd : signalPipe)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kvr7-sim"));

    SimOptions options;
    QString message;
    switch (ParseSimOptions(QCoreApplication::arguments(), options, message)) {
    case SimOptionsResult::Help:
        std::fputs(message.toLocal8Bit().constData(), stdout);
        return 0;
    case SimOptionsResult::Error:
        std::fprintf(stderr, "kvr7-sim: %s\nTry 'kvr7-sim --help'.\n", message.toLocal8Bit().constData());
        return 2;
    case SimOptionsResult::Run:
        break;
    }

    if (!InstallSignalHandlers()) {
        std::fprintf(stderr, "kvr7-sim: cannot install the signal handlers\n");
        return 1;
    }
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [] {
        char byte;
        while (::read(signalPipe[0], &byte, 1) > 0) {
        }
        QCoreApplication::quit();
    });

    SimServer server(options);
    QString error;
    if (!server.Start(error)) {
        std::fprintf(stderr, "kvr7-sim: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    const int code = app.exec();
    std::fprintf(stderr, "%s\n", server.Summary().toLocal8Bit().constData());
    return code;
}
