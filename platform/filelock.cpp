#include "platform/filelock.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens without following a link and without waiting (a pipe in the file's place would block an open
// until someone reads it); read-only where the file may not be written, which still takes a lock.
int OpenForLock(const QByteArray& name, bool& created) {
    constexpr int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | flags, 0666);
    created = fd >= 0;
    if (fd < 0 && errno == EEXIST) fd = ::open(name.constData(), O_RDWR | flags);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
        fd = ::open(name.constData(), O_RDONLY | flags);
    return fd;
}

} // namespace

FileLock::~FileLock() {
    Release();
}

FileLock::Result FileLock::Acquire(const QString& path) {
    Release();
    const QByteArray name = QFile::encodeName(path);
    // Another station may replace the file between the open and the lock (its crash-safe save); the lock
    // then holds a file that no longer has the name, and is taken again on the one that has.
    for (int attempt = 0; attempt < 8; ++attempt) {
        bool created = false;
        const int fd = OpenForLock(name, created);
        if (fd < 0) return Result::Unavailable;
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(fd);
            return Result::Unavailable;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            return error == EWOULDBLOCK ? Result::HeldByAnother : Result::Unavailable;
        }
        struct stat named {};
        if (::lstat(name.constData(), &named) == 0 && SameFile(opened, named)) {
            handle_ = fd;
            path_ = path;
            created_ = created;
            return Result::Acquired;
        }
        ::close(fd);
    }
    return Result::Unavailable;
}

void FileLock::Release() {
    ReplacementAbandoned();
    if (handle_ != -1) ::close(int(handle_));
    handle_ = -1;
    path_.clear();
}

bool FileLock::AtPath() const {
    if (handle_ == -1) return false;
    struct stat locked {};
    struct stat named {};
    return ::fstat(int(handle_), &locked) == 0 &&
           ::lstat(QFile::encodeName(path_).constData(), &named) == 0 && SameFile(locked, named);
}

bool FileLock::LockReplacement(qintptr handle) {
    ReplacementAbandoned();
    const int fd = ::fcntl(int(handle), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    replacement_ = fd;
    return true;
}

void FileLock::ReleaseBeforeReplace() {
    if (handle_ != -1) ::close(int(handle_));
    handle_ = -1;
}

void FileLock::ReplacementInPlace() {
    if (replacement_ == -1) return;
    if (handle_ != -1) ::close(int(handle_));
    handle_ = replacement_;
    replacement_ = -1;
}

void FileLock::ReplacementAbandoned() {
    if (replacement_ != -1) ::close(int(replacement_));
    replacement_ = -1;
}
