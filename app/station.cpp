#include "app/station.h"

#include "app/tmf.h"
#include "kvr7_version.h"
#include "platform/application.h"
#include "platform/folderlock.h"
#include "platform/messagebox.h"
#include "platform/programstart.h"

#include <QDir>
#include <QtGlobal>

#include <cstdio>
#include <exception>

QString FolderLockRefusedMessage(FolderLock::Result result, const QString& folder) {
    if (result == FolderLock::Result::HeldByAnother)
        return QStringLiteral(
            "  В этой папке уже работает другая станция. Эта копия закрывается, не трогая её "
            "файлы.");
    return QStringLiteral("  Не удалось занять рабочую папку станции «%1»: файл блокировки %2 нельзя создать "
                          "или открыть (папка только для чтения или на его месте не обычный файл). Без "
                          "блокировки вторая станция в этой папке испортила бы файлы первой, поэтому эта "
                          "копия закрывается.")
        .arg(QDir::toNativeSeparators(folder), FolderLock::FileName);
}

int RunStation(StationApplication& app, const std::function<void(TMF& window)>& built) {
    // The name, not the display name: Qt would append a display name to the window's title.
    QCoreApplication::setApplicationName(QStringLiteral("Саморазряд"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KVR7_VERSION));
    // Desktops that match windows to their menu entries by this name show the entry's icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("ru.kvr7.station"));
    // A second station in the same folder would share Settings.bin and the results file with the first
    // and take its link: it says so and leaves before touching either.
    // A lock that cannot be taken at all (a read-only folder without its lock file, a link in its place)
    // is no licence to start without it: a second station could not be told from the first.
    FolderLock lock;
    if (const FolderLock::Result locked = lock.Acquire(QDir::currentPath());
        locked != FolderLock::Result::Acquired) {
        const QString text = FolderLockRefusedMessage(locked, QDir::currentPath());
        std::fprintf(stderr, "%s\n", text.trimmed().toLocal8Bit().constData());
        // Started where nobody can see a box (no screen), it says so on stderr alone and ends.
        if (OperatorCanSeeBoxes()) ShowMessage(text);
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
        // Loading the results list passes through several copies of the file; hand their pages back.
        ReturnFreedMemory();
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
