#pragma once

#include <QString>

// One station per working folder: an exclusive lock on a file in the folder, held for the life of the
// process. The system releases it when the process ends in any way, so a crash never locks the folder
// for good.
class FolderLock {
public:
    FolderLock() = default;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();

    enum class Result { Acquired, HeldByAnother, Unavailable };
    // Unavailable: the lock file cannot be made or opened (a read-only folder, say); the caller decides
    // whether to go on without it.
    Result Acquire(const QString& folder);

    static const QString FileName;

private:
    int fd_ = -1;
};
