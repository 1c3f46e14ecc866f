#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The station's command line. A start from a shell with no options works in the folder it was started in,
// as always; the options only choose another working folder (a start from the desktop menu has the home
// folder as its current one, which is no place for Settings.bin and the lock), or print and leave.
struct StationCommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    QString folder;          // --folder DIR: work in DIR, which must exist
    bool userFolder = false; // --user-folder: work in kvr7-station under the user's data folder
    QStringList passedOn;    // everything else, for Qt's own options (-platform, -style, ...)
    QString message;         // on Error: what is wrong, one line
};

// `arguments` begins with the program's name. --help and --version win wherever they stand, so that they
// never take the folder lock or need a display.
StationCommandLine ParseStationCommandLine(const QStringList& arguments);

QString StationHelpText();
QString StationVersionText();

// The folder --user-folder names: kvr7-station in $XDG_DATA_HOME, or in ~/.local/share when that is unset
// or not an absolute path.
QString UserWorkingFolder();

// Makes the chosen folder the process's current one (creating the user folder when missing); nothing to do
// without an option. On failure `error` says why in one line and the current folder is unchanged.
bool EnterWorkingFolder(const StationCommandLine& commandLine, QString& error);

// What Qt left of the arguments once it took its own: anything that is neither ours nor Qt's is an
// error, told in `error`.
bool CheckLeftOverArguments(const QStringList& arguments, QString& error);

// Says on stderr what is wrong with the command line; returns its exit code, 2.
int RejectCommandLine(const QString& error);

// Acts on the command line before the application object exists (so --help and --version need no
// display): prints the help, the version or what is wrong, and enters the working folder. Returns the exit
// code when the station is to leave at once.
std::optional<int> TakeCommandLine(const QStringList& arguments);
