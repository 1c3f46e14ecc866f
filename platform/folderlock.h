#pragma once

#include "platform/filelock.h"

#include <QString>

// One station per working folder: an exclusive lock on a file in the folder, held for the life of the
// process. The system releases it when the process ends in any way, so a crash never locks the folder
// for good.
class FolderLock {
public:
    using Result = FileLock::Result;
    // Unavailable: the lock file cannot be made or opened (a read-only folder without one, a link or
    // anything but a plain file in its place). The station does not start without the lock: a second
    // one would share its files unseen.
    Result Acquire(const QString& folder);

    static const QString FileName;

private:
    FileLock lock_;
};
