#include "application.h"
#include "tmf.h"

#include <exception>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

int main(int argc, char** argv) {
    StationApplication app(argc, argv);
    // The name, not the display name: Qt would append a display name to the window's title.
    QCoreApplication::setApplicationName(QStringLiteral("Саморазряд"));
    try {
        TMF window;
        CloseOnTerminationSignals(&window);
        window.show();
#if defined(__GLIBC__)
        // Loading the results list passes through several copies of the file; hand their pages back.
        malloc_trim(0);
#endif
        app.exec();
    } catch (const std::exception& e) {
        ShowException(e);
    } catch (...) {
        ShowUnknownException();
    }
    return 0;
}
