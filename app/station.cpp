#include "station.h"

#include "application.h"
#include "folderlock.h"
#include "kvr7_version.h"
#include "messagebox.h"
#include "tmf.h"

#include <QDir>
#include <QtGlobal>

#include <cstdio>
#include <exception>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

int RunStation(StationApplication& app, const std::function<void(TMF& window)>& built) {
    // The name, not the display name: Qt would append a display name to the window's title.
    QCoreApplication::setApplicationName(QStringLiteral("Саморазряд"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KVR7_VERSION));
    // Desktops that match windows to their menu entries by this name show the entry's icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("ru.kvr7.station"));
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
        if (built) built(window);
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

void PreparePlatform() {
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
}
