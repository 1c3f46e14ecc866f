#include "platform/nativefile.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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
    return stamp;
}

} // namespace

std::optional<FileStamp> StampOfPath(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
    return StampOf(info);
}

AppendingFile::~AppendingFile() {
    Close();
}

bool AppendingFile::Open(const QString& path, bool create) {
    Close();
    const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (create ? O_CREAT : 0);
    const int fd = ::open(QFile::encodeName(path).constData(), flags, 0666);
    if (fd < 0) {
        error_ = errno;
        return false;
    }
    handle_ = fd;
    return true;
}

void AppendingFile::Close() {
    if (handle_ != -1) ::close(int(handle_));
    handle_ = -1;
}

bool AppendingFile::IsOpen() const {
    return handle_ != -1;
}

std::optional<FileStamp> AppendingFile::Stamp() const {
    struct stat info {};
    if (handle_ == -1 || ::fstat(int(handle_), &info) != 0) return std::nullopt;
    return StampOf(info);
}

bool AppendingFile::OwnerMayWrite() const {
    struct stat info {};
    return handle_ != -1 && ::fstat(int(handle_), &info) == 0 && (info.st_mode & S_IWUSR);
}

qint64 AppendingFile::Append(const char* data, qint64 size) {
    for (;;) {
        const ssize_t n = ::write(int(handle_), data, std::size_t(size));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error_ = errno;
        return n;
    }
}

bool AppendingFile::Flush() {
    if (::fdatasync(int(handle_)) == 0) return true;
    error_ = errno;
    return false;
}

bool AppendingFile::Truncate(qint64 size) {
    if (::ftruncate(int(handle_), off_t(size)) == 0) return true;
    error_ = errno;
    return false;
}

bool AppendingFile::Gone() const {
    return error_ == ENOENT || error_ == ELOOP;
}

QString AppendingFile::ErrorText() const {
    return QString::fromLocal8Bit(std::strerror(error_));
}

bool TruncateFile(const QString& path, qint64 size) {
    return ::truncate(QFile::encodeName(path).constData(), off_t(size)) == 0;
}

bool RenameReplacing(const QString& from, const QString& to, QString& why) {
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0) return true;
    why = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}
