/*
 * Runs the simulator as a console program: it parses the options, installs the termination
 * handlers, starts the server and stays in the event loop until told to quit. Exit code 2 means
 * bad options and 1 a failed start; otherwise the loop's own code is returned.
 */
#include "platform/programstart.h"
#include "sim/simoptions.h"
#include "sim/simserver.h"

#include <QCoreApplication>

#include <cstdio>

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

    // SIGINT and SIGTERM (a close request on Windows) end the event loop: the summary is printed and
    // sockets are closed in order.
    if (!QuitOnTerminationRequest()) {
        std::fprintf(stderr, "kvr7-sim: cannot install the signal handlers\n");
        return 1;
    }

    SimServer server(options);
    QString error;
    if (!server.Start(error)) {
        std::fprintf(stderr, "kvr7-sim: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    // Start only sets the server up; connections are served inside this loop.
    const int code = app.exec();
    // Goes to stderr, as errors do; only the help text uses stdout.
    std::fprintf(stderr, "%s\n", server.Summary().toLocal8Bit().constData());
    return code;
}
