#include "app/commandline.h"
#include "app/station.h"
#include "platform/application.h"
#include "platform/programstart.h"

int main(int argc, char** argv) {
    // Help, version and errors reach the console the station was started from.
    UseParentConsole();
    if (const std::optional<int> code = TakeCommandLine(ProgramArguments(argc, argv))) return *code;

    PreparePlatform();
    StationApplication app(argc, argv);
    // Before anything can wait for the operator: a signal that comes while a message waits, here or in
    // the window's start-up, closes it and ends the station the normal way.
    InstallTerminationHandler();
    if (QString error; !CheckLeftOverArguments(QCoreApplication::arguments(), error))
        return RejectCommandLine(error);
    return RunStation(app);
}
