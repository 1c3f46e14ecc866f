// kvr7-lab: the laboratory's overview of its stations. It reads the state file each station keeps in its
// working folder, on this PC or on a share, and never writes into a station's folder nor talks to an
// instrument.
#include "kvr7_version.h"
#include "lab/labfolders.h"
#include "lab/labwindow.h"
#include "platform/numtext.h"
#include "platform/programstart.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>

namespace {

const char* const Help =
    "Usage: kvr7-lab [FOLDER...]\n"
    "The laboratory's overview of its KvR7 stations: one row a station, from the state file each\n"
    "station keeps in its working folder. It only reads: a read-only share is enough.\n"
    "\n"
    "  FOLDER     a station's working folder, or a folder holding stations' folders (one level down);\n"
    "             added to the folders watched and remembered\n"
    "  --help     show this help\n"
    "  --version  show the version\n";

} // namespace

int main(int argc, char** argv) {
    // Help, version and errors reach the console it was started from (a windowed program on Windows has
    // none of its own); folders named in any script arrive whole.
    UseParentConsole();
    const QStringList arguments = ProgramArguments(argc, argv);
    QStringList folders;
    for (qsizetype k = 1; k < arguments.size(); ++k) {
        const QString& argument = arguments[k];
        if (argument == u"--help") {
            std::fputs(Help, stdout);
            return 0;
        }
        if (argument == u"--version") {
            std::printf("kvr7-lab %s\n", KVR7_VERSION);
            return 0;
        }
        if (argument.startsWith(u'-') && argument.size() > 1) {
            std::fprintf(stderr, "kvr7-lab: unknown option %s\nTry 'kvr7-lab --help'.\n",
                         argument.toLocal8Bit().constData());
            return 2;
        }
        if (!QFileInfo(argument).isDir()) {
            std::fprintf(stderr, "kvr7-lab: there is no folder %s\n", argument.toLocal8Bit().constData());
            return 2;
        }
        folders << QFileInfo(argument).absoluteFilePath();
    }

    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kvr7-lab"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KVR7_VERSION));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Лаборатория KvR7"));
    QGuiApplication::setDesktopFileName(QStringLiteral("ru.kvr7.lab"));
    SetStationLocale(QLocale::system());

    LabWindow window(LabFoldersPath());
    for (const QString& folder : folders)
        window.AddFolder(folder);
    window.show();
    const int code = app.exec();
    window.SaveMemory();
    // A look that a hung share holds is never waited for: the process ends without it.
    std::fflush(stdout);
    std::_Exit(code);
}
