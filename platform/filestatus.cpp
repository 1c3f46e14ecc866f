/*
 * Reads a path's metadata with one stat call, which follows links; on failure the caller gets the
 * defaults, Exists false and Size -1.
 */
#include "platform/filestatus.h"

#include <QFile>

#include <sys/stat.h>

FileStatus FileStatusOf(const QString& path) {
    FileStatus status;
    struct stat seen {};
    if (::stat(QFile::encodeName(path).constData(), &seen) != 0) return status;
    status.Exists = true;
    status.IsFolder = S_ISDIR(seen.st_mode);
    status.Size = qint64(seen.st_size);
    // Nanoseconds: 2 s and 5 ns give 2'000'000'005.
    status.Modified = qint64(seen.st_mtim.tv_sec) * 1'000'000'000 + seen.st_mtim.tv_nsec;
    status.ModifiedMs = qint64(seen.st_mtim.tv_sec) * 1000 + seen.st_mtim.tv_nsec / 1'000'000;
    status.Changed = qint64(seen.st_ctim.tv_sec) * 1'000'000'000 + seen.st_ctim.tv_nsec;
    status.Id = quint64(seen.st_ino);
    return status;
}
