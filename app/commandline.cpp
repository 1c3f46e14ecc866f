/*
 * Turns the program's arguments into a decision: print the help or version text, refuse the
 * command line, or enter the working folder and carry on. TakeCommandLine drives this: it parses,
 * then acts on the result, and yields an exit status where the program should end or no value
 * where it should go on. Parsing touches neither disk nor output; the folder is created and
 * entered only for a run. Arguments the parser does not know are set aside rather than refused,
 * and CheckLeftOverArguments turns them into an error when it is called.
 */
#include "app/commandline.h"

#include "kvr7_version.h"
#include "platform/programstart.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace {

const QString FolderOption = QStringLiteral("--folder");
const QString UserFolderOption = QStringLiteral("--user-folder");

StationCommandLine Failed(const QString& message) {
    StationCommandLine result;
    result.action = StationCommandLine::Action::Error;
    result.message = message;
    return result;
}

} // namespace

// Expects the program's name as the first argument and drops it. Help is looked for before
// version, and both before the options are checked, so "--folder --help" gives the help and not an
// error.
StationCommandLine ParseStationCommandLine(const QStringList& arguments) {
    const QStringList given = arguments.mid(1);
    for (const QString& argument : given) {
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            StationCommandLine help;
            help.action = StationCommandLine::Action::Help;
            return help;
        }
    }
    if (given.contains(QLatin1String("--version"))) {
        StationCommandLine version;
        version.action = StationCommandLine::Action::Version;
        return version;
    }

    StationCommandLine result;
    bool folderGiven = false;
    for (qsizetype i = 0; i < given.size(); ++i) {
        const QString& argument = given[i];
        // Both spellings are taken: "--folder DIR" and "--folder=DIR". Something like "--folderX"
        // matches neither and is passed on.
        if (argument == FolderOption || argument.startsWith(FolderOption + QLatin1Char('='))) {
            QString value;
            if (argument == FolderOption) {
                if (i + 1 == given.size()) return Failed(QStringLiteral("--folder needs a folder"));
                // Stepping i here keeps the loop from reading the folder's name again as an
                // argument of its own.
                value = given[++i];
            } else {
                value = argument.mid(FolderOption.size() + 1);
            }
            // Catches "--folder=" as well as an empty next argument. An empty folder would
            // otherwise mean "stay where we are" to EnterWorkingFolder.
            if (value.isEmpty()) return Failed(QStringLiteral("--folder needs a folder"));
            if (folderGiven) return Failed(QStringLiteral("--folder is given more than once"));
            folderGiven = true;
            result.folder = value;
        } else if (argument == UserFolderOption) {
            result.userFolder = true;
        } else {
            result.passedOn << argument;
        }
    }
    // Checked after the loop, so the order in which the two options come does not matter.
    if (folderGiven && result.userFolder)
        return Failed(QStringLiteral("--folder and --user-folder exclude each other"));
    return result;
}

QString StationHelpText() {
    return QStringLiteral(
               "Usage: kvr7-station [--folder DIR | --user-folder]\n"
               "The operator station of the KvR7 self-discharge recorder.\n"
               "\n"
               "The station keeps Settings.bin, the access code file AccessCode.bin and its lock in its "
               "working\n"
               "folder: the folder it is started in, unless an option names another.\n"
               "\n"
               "  --folder DIR    work in DIR, an existing folder\n"
               "  --user-folder   work in %1,\n"
               "                  created when missing (the desktop menu starts the station so)\n"
               "  -h, --help      show this text and leave\n"
               "  --version       show the version and leave\n"
               "\n"
               "Exit status: 0 when the window is closed, 1 when another station works in the same folder,\n"
               "2 for a bad command line or a working folder that cannot be used.\n")
        .arg(QDir::toNativeSeparators(UserWorkingFolder()));
}

QString StationVersionText() {
    return QStringLiteral("kvr7-station " KVR7_VERSION "\n");
}

QString UserWorkingFolder() {
    return UserDataHome() + QStringLiteral("/kvr7-station");
}

// Changes the current folder of the whole process, so relative paths used afterwards resolve
// against the new one. On failure `error` is filled and the current folder stays as it was.
bool EnterWorkingFolder(const StationCommandLine& commandLine, QString& error) {
    QString folder = commandLine.folder;
    if (commandLine.userFolder) {
        folder = UserWorkingFolder();
        // mkpath also succeeds when the folder is already there, so later starts pass through here
        // too.
        if (!QDir().mkpath(folder)) {
            error = QStringLiteral("cannot create the folder %1").arg(folder);
            return false;
        }
    }
    // Neither option was given: the station works in the folder it was started in.
    if (folder.isEmpty()) return true;
    const QFileInfo info(folder);
    if (!info.exists()) {
        error = QStringLiteral("there is no folder %1").arg(folder);
        return false;
    }
    if (!info.isDir()) {
        error = QStringLiteral("%1 is not a folder").arg(folder);
        return false;
    }
    if (!QDir::setCurrent(folder)) {
        error = QStringLiteral("cannot enter the folder %1").arg(folder);
        return false;
    }
    return true;
}

// Takes the full list, program name included, since it parses anew. Only the first unknown
// argument is named.
bool CheckLeftOverArguments(const QStringList& arguments, QString& error) {
    const StationCommandLine commandLine = ParseStationCommandLine(arguments);
    if (commandLine.passedOn.isEmpty()) return true;
    error = QStringLiteral("unknown argument %1").arg(commandLine.passedOn.first());
    return false;
}

std::optional<int> TakeCommandLine(const QStringList& arguments) {
    const StationCommandLine commandLine = ParseStationCommandLine(arguments);
    QString error;
    switch (commandLine.action) {
    case StationCommandLine::Action::Help:
        std::fputs(StationHelpText().toLocal8Bit().constData(), stdout);
        return 0;
    case StationCommandLine::Action::Version:
        std::fputs(StationVersionText().toLocal8Bit().constData(), stdout);
        return 0;
    case StationCommandLine::Action::Error:
        error = commandLine.message;
        break;
    case StationCommandLine::Action::Run:
        if (EnterWorkingFolder(commandLine, error)) return std::nullopt;
        break;
    }
    // Reached by a parse error and by a folder that could not be entered; `error` holds the reason
    // in both cases.
    return RejectCommandLine(error);
}

int RejectCommandLine(const QString& error) {
    std::fprintf(stderr, "kvr7-station: %s\nTry 'kvr7-station --help'.\n", error.toLocal8Bit().constData());
    // The status the help text gives for a bad command line or an unusable folder.
    return 2;
}
