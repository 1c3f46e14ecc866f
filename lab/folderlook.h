#pragma once

#include "results/stationstate.h"

#include <QString>
#include <QStringList>

#include <functional>

// One look at a folder, made off the window's thread: a look may take as long as the share it is on.

// Enough of a file's metadata to tell that it was replaced or changed without reading it.
struct StateFileStamp {
    qint64 Size = -1;
    qint64 Modified = 0;
    qint64 Changed = 0;
    quint64 Id = 0;
    bool operator==(const StateFileStamp&) const = default;
};

struct FolderLook {
    enum class Kind {
        State,       // the state file read: Record
        Unchanged,   // the state file is as it was at the last look
        NoStateFile, // the folder is there, the file is not
        NoFolder,    // the folder is gone (or is no folder)
        Unreadable,  // the file cannot be opened or read: Error
        Garbled,     // the file is no whole state: Error
    };
    Kind What = Kind::NoFolder;
    QString Error;
    StationStateRecord Record;
    StateFileStamp Stamp;
    // When the file was last written, on the calendar (WrittenMsSinceEpoch).
    qint64 FileWrittenMs = 0;
    // The station's process is known to be gone: its file names this machine and a process id that is
    // no longer running.
    bool ProcessGone = false;
    // The state read names another machine: its process id means nothing here.
    bool OtherComputer = false;
};

// Looks at a station's folder: its state file, read only when its stamp differs from `known`. `knownPid`
// is the process of the state last read when that named this machine and was not closed (0 otherwise): a
// file that has not changed still tells whether its process runs.
FolderLook LookAtStationFolder(const QString& folder, const StateFileStamp& known, qint64 knownPid = 0);

struct FolderListing {
    bool Listed = false;
    QString Error;
    // The folder itself holds a state file.
    bool IsStation = false;
    // Its subfolders that hold one, by name.
    QStringList Stations;
};
// A folder the operator added: a station's folder, a parent of stations (one level down), or both.
FolderListing ListStationFolders(const QString& folder);

// A seam for tests: called at the start of each look or listing, on the thread that makes it, with the
// folder; it may sleep to stand for a slow or hanging share. None by default.
void SetFolderLookHook(std::function<void(const QString& folder)> hook);
