#include "application.h"
#include "commandline.h"
#include "station.h"

#include <QtGlobal>

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (const std::optional<int> code = TakeCommandLine(arguments)) return *code;

    // The window redraws small areas (a reading, a time) several times a second. With shared memory the
    // X11 platform waits for the X server after each such redraw of an area it has just shown: a round
    // trip to the server and a wake of two threads, each time, which costs more than sending a label's
    // pixels over the connection. An operator's own setting wins.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
    StationApplication app(argc, argv);
    // Before anything can wait for the operator: a signal that comes while a message waits, here or in
    // the window's start-up, closes it and ends the station the normal way.
    InstallTerminationHandler();
    if (QString error; !CheckLeftOverArguments(QCoreApplication::arguments(), error))
        return RejectCommandLine(error);
    return RunStation(app);
}
