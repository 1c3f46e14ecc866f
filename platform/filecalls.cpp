/*
 * Wraps the POSIX file calls in handles, stamps and outcomes, so callers need neither descriptors
 * nor struct stat. Paths are encoded for the file system first, and errno is turned into a result
 * or copied to an out parameter where the caller needs the reason. Nothing is kept between calls:
 * the caller owns each handle it is given and ends it with CloseFile.
 */
#include "platform/filecalls.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray Name(const QString& path) {
    return QFile::encodeName(path);
}

FileStamp StampOf(const struct stat& info) {
    FileStamp stamp;
    stamp.Device = quint64(info.st_dev);
    stamp.Index = quint64(info.st_ino);
    stamp.Size = qint64(info.st_size);
    stamp.ModifiedSeconds = qint64(info.st_mtim.tv_sec);
    stamp.ModifiedNanoseconds = qint64(info.st_mtim.tv_nsec);
    stamp.ChangedSeconds = qint64(info.st_ctim.tv_sec);
    stamp.ChangedNanoseconds = qint64(info.st_ctim.tv_nsec);
    stamp.Regular = S_ISREG(info.st_mode);
    stamp.Folder = S_ISDIR(info.st_mode);
    return stamp;
}

bool NoAccess(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

} // namespace

// Exclusive creation comes first, so created is true only for the caller that really made the
// file. An existing file is then opened for reading and writing, or for reading alone where
// writing is refused, which is enough for flock. O_NOFOLLOW refuses a symbolic link as the last
// part of the path, and O_NONBLOCK keeps a FIFO of that name from stalling the open.
FileHandle OpenToLock(const QString& path, bool& created, OpenFailure& failure) {
    const QByteArray name = Name(path);
    constexpr int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | flags, 0666);
    created = fd >= 0;
    if (fd < 0 && errno == EEXIST) fd = ::open(name.constData(), O_RDWR | flags);
    if (fd < 0 && NoAccess(errno)) fd = ::open(name.constData(), O_RDONLY | flags);
    failure = fd < 0 ? OpenFailure::Other : OpenFailure::None;
    return fd < 0 ? NoFile : FileHandle(fd);
}

// The lock belongs to the open file, not to the descriptor number: a handle from DuplicateFile
// shares it, and it lasts until the last of them is closed or it is released explicitly.
LockOutcome LockExclusive(FileHandle file) {
    if (::flock(int(file), LOCK_EX | LOCK_NB) == 0) return LockOutcome::Locked;
    return errno == EWOULDBLOCK ? LockOutcome::HeldByAnother : LockOutcome::Failed;
}

FileHandle OpenToAppend(const QString& path, bool create, int& error) {
    const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (create ? O_CREAT : 0);
    const int fd = ::open(Name(path).constData(), flags, 0666);
    // Written only on failure; after a success the caller's value stands.
    if (fd < 0) error = errno;
    return fd < 0 ? NoFile : FileHandle(fd);
}

FileHandle CreateNewFile(const QString& path, unsigned mode, bool& noAccess) {
    // O_EXCL fails on a taken name, even a dangling link; noAccess is then false. The process's
    // umask still cuts the mode.
    const int fd = ::open(Name(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(mode));
    noAccess = fd < 0 && NoAccess(errno);
    return fd < 0 ? NoFile : FileHandle(fd);
}

FileHandle DuplicateFile(FileHandle file) {
    const int fd = ::fcntl(int(file), F_DUPFD_CLOEXEC, 0);
    return fd < 0 ? NoFile : FileHandle(fd);
}

bool CloseFile(FileHandle file) {
    return ::close(int(file)) == 0;
}

std::optional<FileStamp> StampOfFile(FileHandle file) {
    struct stat info {};
    if (::fstat(int(file), &info) != 0) return std::nullopt;
    return StampOf(info);
}

qint64 WrittenMsSinceEpoch(const FileStamp& stamp) {
    // 2 s and 345678901 ns give 2345 ms: the division drops the rest.
    return stamp.ModifiedSeconds * 1000 + stamp.ModifiedNanoseconds / 1'000'000;
}

std::optional<FileStamp> StampOfPath(const QString& path) {
    struct stat info {};
    if (::stat(Name(path).constData(), &info) != 0) return std::nullopt;
    return StampOf(info);
}

// Describes a symbolic link itself, where StampOfPath follows it: for a link to a regular file,
// Regular is false here and true there.
std::optional<FileStamp> StampOfName(const QString& path) {
    struct stat info {};
    if (::lstat(Name(path).constData(), &info) != 0) return std::nullopt;
    return StampOf(info);
}

bool OwnerMayWrite(FileHandle file) {
    struct stat info {};
    // Looks at the owner's permission bit alone, not at whether this process may write.
    return ::fstat(int(file), &info) == 0 && (info.st_mode & S_IWUSR);
}

// May take fewer bytes than asked without an error, so the caller goes on from the returned count.
// A call interrupted before it wrote anything is repeated.
qint64 WriteSome(FileHandle file, const char* data, qint64 size, int& error) {
    for (;;) {
        const ssize_t n = ::write(int(file), data, std::size_t(size));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        return n;
    }
}

qint64 AppendSome(FileHandle file, const char* data, qint64 size, int& error) {
    // Opened with O_APPEND: every write goes to the end.
    return WriteSome(file, data, size, error);
}

bool FlushToDisk(FileHandle file, int& error) {
    // fdatasync skips metadata not needed to read the data back, such as the modification time,
    // but does store a changed size.
    if (::fdatasync(int(file)) == 0) return true;
    error = errno;
    return false;
}

bool CutFile(FileHandle file, qint64 size, int& error) {
    if (::ftruncate(int(file), off_t(size)) == 0) return true;
    error = errno;
    return false;
}

bool TruncateFile(const QString& path, qint64 size) {
    return ::truncate(Name(path).constData(), off_t(size)) == 0;
}

// rename() does not ask for write permission on the file it replaces, so that is checked here. A
// free name passes with mode 0666; an old file of mode 0640 passes its 0640 on to the replacement.
bool MayReplace(const QString& path, unsigned& mode) {
    const QByteArray name = Name(path);
    struct stat seen {};
    if (::lstat(name.constData(), &seen) == 0 && !S_ISREG(seen.st_mode)) return false;
    mode = 0666;
    struct stat old {};
    if (::stat(name.constData(), &old) == 0) {
        mode = old.st_mode & 07777;
        if (::access(name.constData(), W_OK) != 0) return false;
    }
    return true;
}

bool NameTaken(const QString& path) {
    struct stat existing {};
    // lstat also finds a dangling link, which stat would report as absent.
    return ::lstat(Name(path).constData(), &existing) == 0;
}

bool OwnRegularFile(const QString& path) {
    struct stat info {};
    return ::lstat(Name(path).constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::getuid();
}

bool RemoveFile(const QString& path) {
    return ::unlink(Name(path).constData()) == 0;
}

RenameOutcome RenameEntry(const QString& from, const QString& to, bool /*replace*/, QString* why) {
    // rename() always replaces: where a name must not be replaced, the caller looked first (NameTaken).
    if (::rename(Name(from).constData(), Name(to).constData()) == 0) return RenameOutcome::Renamed;
    if (why) *why = FileErrorText(errno);
    return RenameOutcome::Failed;
}

void SyncFolder(const QString& folder) {
    // The rename is only durable once the folder that holds both names is on the disk too.
    const int fd = ::open(Name(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Nothing is reported: the rename itself has already been done.
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

QString FileErrorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// ELOOP is what an open with O_NOFOLLOW gives for a symbolic link, so a link in the file's place
// counts as gone too.
bool FileErrorMeansGone(int error) {
    return error == ENOENT || error == ELOOP;
}
