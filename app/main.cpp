#include "application.h"
#include "tmf.h"

#include <exception>

int main(int argc, char** argv) {
    StationApplication app(argc, argv);
    // The name, not the display name: Qt would append a display name to the window's title.
    QCoreApplication::setApplicationName(QStringLiteral("Саморазряд"));
    try {
        TMF window;
        CloseOnTerminationSignals(&window);
        window.show();
        app.exec();
    } catch (const std::exception& e) {
        ShowException(e);
    } catch (...) {
        ShowUnknownException();
    }
    return 0;
}
