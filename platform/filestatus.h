#pragma once

#include <QString>
#include <QtGlobal>

// One look at a path's metadata, in a single call to the system and without calendar conversions: a
// program that looks at hundreds of files a second pays for nothing it does not compare.
struct FileStatus {
    bool Exists = false;
    bool IsFolder = false;
    qint64 Size = -1;
    // Times of the last change of the contents and of the metadata (a rename makes a new file), in the
    // system's own units; only compared with each other.
    qint64 Modified = 0;
    qint64 Changed = 0;
    // The last change of the contents on the calendar, milliseconds since 1970 UTC by the clock of the
    // machine that set it: compared with another machine's clock only where minutes do not matter.
    qint64 ModifiedMs = 0;
    // The file's identity on its file system, 0 where the system gives none.
    quint64 Id = 0;
};
FileStatus FileStatusOf(const QString& path);
