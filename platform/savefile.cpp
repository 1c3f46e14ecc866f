#include "platform/savefile.h"

#include "platform/filelock.h"
#include "platform/saveleftovers.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool WriteAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

// The rename is only durable once the folder that holds both names is on the disk too.
void SyncFolder(const QByteArray& folder) {
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

SaveOutcome ReplaceFileContents(const QString& path, const QByteArray& bytes, FileLock* lock) {
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temporary = QFile::encodeName(SaveTemporaryName(path, ::getpid()));

    // Only a regular file is replaced: a link is not followed to whatever it names, and a pipe or a
    // device is not turned into a file.
    struct stat seen {};
    if (::lstat(target.constData(), &seen) == 0 && !S_ISREG(seen.st_mode)) return SaveOutcome::Failed;
    // The new file keeps the old one's permission bits (an operator's group access, say).
    mode_t mode = 0666;
    struct stat old {};
    if (::stat(target.constData(), &old) == 0) {
        mode = old.st_mode & 07777;
        // A file this user may not write is not replaced behind its owner's back through the folder.
        if (::access(target.constData(), W_OK) != 0) return SaveOutcome::Failed;
    }

    // A temporary of this very process can only be the remains of an earlier failure of ours.
    ::unlink(temporary.constData());
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return errno == EACCES || errno == EPERM || errno == EROFS ? SaveOutcome::NoTemporary
                                                                   : SaveOutcome::Failed;
    const bool carryLock = lock && lock->Held() && lock->Path() == path;
    bool ok = WriteAll(fd, bytes) && ::fdatasync(fd) == 0 && (!carryLock || lock->LockReplacement(fd));
    if (::close(fd) != 0) ok = false;
    if (ok) ok = ::rename(temporary.constData(), target.constData()) == 0;
    if (!ok) {
        if (carryLock) lock->ReplacementAbandoned();
        ::unlink(temporary.constData());
        return SaveOutcome::Failed;
    }
    if (carryLock) lock->ReplacementInPlace();
    SyncFolder(QFile::encodeName(QFileInfo(path).absolutePath()));
    return SaveOutcome::Saved;
}

int RemoveSaveLeftovers(const QString& path) {
    int removed = 0;
    for (const QString& leftover : SaveLeftoversOfEndedWriters(path, ::getpid())) {
        const QByteArray file = QFile::encodeName(leftover);
        struct stat info {};
        if (::lstat(file.constData(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid())
            continue;
        if (::unlink(file.constData()) == 0) ++removed;
    }
    return removed;
}

bool RenameFile(const QString& from, const QString& to) {
    const QByteArray target = QFile::encodeName(to);
    struct stat existing {};
    if (::lstat(target.constData(), &existing) == 0) return false;
    return ::rename(QFile::encodeName(from).constData(), target.constData()) == 0;
}
