#pragma once

#include <QByteArray>
#include <QString>

class FileLock;

// Whole-file replacement that a crash, a kill or a full disk never leaves half done: the bytes go to a
// temporary file beside the target, are flushed to the disk, and the temporary then takes the target's
// name in one step. The temporary's name carries the process id ("<name>.kvr7-save-<pid>"), so a later
// run can tell its own leftovers from anybody else's files.
enum class SaveOutcome {
    Saved,
    // The folder takes no new file (no write access to it): nothing was written.
    NoTemporary,
    // Writing, flushing or renaming failed: the target is as it was, the temporary is gone.
    Failed,
};
// With `lock` holding `path`, the new file is locked before it takes the name and the lock moves to it,
// so no other station can take the file in between.
SaveOutcome ReplaceFileContents(const QString& path, const QByteArray& bytes, FileLock* lock = nullptr);

// Removes the temporaries that a save of `path` interrupted by a kill left beside it: only regular files
// of this user whose name follows the pattern above and whose process is no longer running (or is this
// one). Returns how many were removed.
int RemoveSaveLeftovers(const QString& path);

// The temporary's name for `path` in a process.
QString SaveTemporaryName(const QString& path, qint64 pid);

// Gives a file another name in the same folder, in one step and without copying; never replaces a file
// that has the new name. False when it cannot be done.
bool RenameFile(const QString& from, const QString& to);
