#include "application.h"
#include "station.h"

int main(int argc, char** argv) {
    StationApplication app(argc, argv);
    // Before anything can wait for the operator: a signal that comes while a message waits, here or in
    // the window's start-up, closes it and ends the station the normal way.
    InstallTerminationHandler();
    return RunStation(app);
}
