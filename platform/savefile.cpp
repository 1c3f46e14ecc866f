#include "platform/savefile.h"

#include "platform/filecalls.h"
#include "platform/filelock.h"
#include "platform/saveleftovers.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

bool WriteAll(FileHandle file, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    int error = 0;
    while (left > 0) {
        const qint64 written = WriteSome(file, data, left, error);
        if (written <= 0) return false;
        data += written;
        left -= written;
    }
    return true;
}

} // namespace

SaveOutcome ReplaceFileContents(const QString& path, const QByteArray& bytes, FileLock* lock) {
    const QString temporary = SaveTemporaryName(path, QCoreApplication::applicationPid());

    // Only a regular file is replaced: a link is not followed to whatever it names, and a pipe or a
    // device is not turned into a file. The new file keeps the old one's permissions (an operator's
    // group access, say).
    unsigned mode = 0;
    if (!MayReplace(path, mode)) return SaveOutcome::Failed;

    // A temporary of this very process can only be the remains of an earlier failure of ours.
    RemoveFile(temporary);
    bool noAccess = false;
    const FileHandle file = CreateNewFile(temporary, mode, noAccess);
    if (file == NoFile) return noAccess ? SaveOutcome::NoTemporary : SaveOutcome::Failed;
    int error = 0;
    const bool carryLock = lock && lock->Held() && lock->Path() == path;
    bool ok =
        WriteAll(file, bytes) && FlushToDisk(file, error) && (!carryLock || lock->LockReplacement(file));
    if (!CloseFile(file)) ok = false;
    RenameOutcome renamed = ok ? RenameEntry(temporary, path, true) : RenameOutcome::Failed;
    // Where the system renames nothing over an open file, the lock's own handle on the old file may be
    // what stops the rename: the replacement is locked already, so the old file is let go and the rename
    // tried once more.
    bool released = false;
    if (renamed == RenameOutcome::HeldOpen && carryLock) {
        lock->ReleaseBeforeReplace();
        released = true;
        renamed = RenameEntry(temporary, path, true);
    }
    if (renamed != RenameOutcome::Renamed) {
        // Another program holds the file: nothing was replaced, and the caller tells the operator and
        // tries again later. The lock goes back onto the old file.
        if (carryLock) {
            lock->ReplacementAbandoned();
            if (released) lock->Acquire(path);
        }
        RemoveFile(temporary);
        return SaveOutcome::Failed;
    }
    if (carryLock) lock->ReplacementInPlace();
    SyncFolder(QFileInfo(path).absolutePath());
    return SaveOutcome::Saved;
}

int RemoveSaveLeftovers(const QString& path) {
    int removed = 0;
    for (const QString& leftover : SaveLeftoversOfEndedWriters(path, QCoreApplication::applicationPid()))
        if (OwnRegularFile(leftover) && RemoveFile(leftover)) ++removed;
    return removed;
}

bool RenameFile(const QString& from, const QString& to) {
    if (NameTaken(to)) return false;
    return RenameEntry(from, to, false) == RenameOutcome::Renamed;
}
