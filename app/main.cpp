#include "application.h"
#include "folderlock.h"
#include "messagebox.h"
#include "tmf.h"

#include <QDir>

#include <cstdio>

#include <exception>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

int main(int argc, char** argv) {
    StationApplication app(argc, argv);
    // Before anything can wait for the operator: a signal that comes while a message waits, here or in
    // the window's start-up, closes it and ends the station the normal way.
    InstallTerminationHandler();
    // The name, not the display name: Qt would append a display name to the window's title.
    QCoreApplication::setApplicationName(QStringLiteral("Саморазряд"));
    // A second station in the same folder would share Settings.bin and the results file with the first
    // and take its link: it says so and leaves before touching either.
    FolderLock lock;
    if (lock.Acquire(QDir::currentPath()) == FolderLock::Result::HeldByAnother) {
        const QString text = QStringLiteral("  В этой папке уже работает другая станция. Эта копия "
                                            "закрывается, не трогая её файлы.");
        std::fprintf(stderr, "%s\n", text.trimmed().toLocal8Bit().constData());
        ShowMessage(text);
        return 1;
    }
    try {
        TMF window;
        SetTerminationTarget(&window);
        // A signal during the start-up: the window closes at once, which saves the settings.
        if (TerminationRequested()) {
            window.close();
            return 0;
        }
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
