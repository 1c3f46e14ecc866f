#include "platform/filelock.h"

#include "platform/filecalls.h"

namespace {

bool SameFile(const FileStamp& a, const FileStamp& b) {
    return a.Device == b.Device && a.Index == b.Index;
}

} // namespace

FileLock::~FileLock() {
    Release();
}

FileLock::Result FileLock::Acquire(const QString& path) {
    Release();
    // Another station may replace the file between the open and the lock (its crash-safe save); the lock
    // then holds a file that no longer has the name, and is taken again on the one that has.
    for (int attempt = 0; attempt < 8; ++attempt) {
        bool created = false;
        OpenFailure failure = OpenFailure::None;
        const FileHandle file = OpenToLock(path, created, failure);
        if (file == NoFile)
            return failure == OpenFailure::HeldByAnother ? Result::HeldByAnother : Result::Unavailable;
        const std::optional<FileStamp> opened = StampOfFile(file);
        if (!opened || !opened->Regular) {
            CloseFile(file);
            return Result::Unavailable;
        }
        if (const LockOutcome locked = LockExclusive(file); locked != LockOutcome::Locked) {
            CloseFile(file);
            return locked == LockOutcome::HeldByAnother ? Result::HeldByAnother : Result::Unavailable;
        }
        // The name, not followed: a link put in the file's place is not the file locked.
        const std::optional<FileStamp> named = StampOfName(path);
        if (named && named->Regular && SameFile(*opened, *named)) {
            handle_ = file;
            path_ = path;
            created_ = created;
            return Result::Acquired;
        }
        CloseFile(file);
    }
    return Result::Unavailable;
}

void FileLock::Release() {
    ReplacementAbandoned();
    ReleaseBeforeReplace();
    path_.clear();
}

bool FileLock::AtPath() const {
    if (handle_ == NoFile) return false;
    const std::optional<FileStamp> locked = StampOfFile(handle_);
    const std::optional<FileStamp> named = StampOfName(path_);
    return locked && named && named->Regular && SameFile(*locked, *named);
}

bool FileLock::LockReplacement(qintptr handle) {
    ReplacementAbandoned();
    const FileHandle copy = DuplicateFile(handle);
    if (copy == NoFile) return false;
    if (LockExclusive(copy) != LockOutcome::Locked) {
        CloseFile(copy);
        return false;
    }
    replacement_ = copy;
    return true;
}

void FileLock::ReleaseBeforeReplace() {
    if (handle_ != NoFile) CloseFile(handle_);
    handle_ = NoFile;
}

void FileLock::ReplacementInPlace() {
    if (replacement_ == NoFile) return;
    ReleaseBeforeReplace();
    handle_ = replacement_;
    replacement_ = NoFile;
}

void FileLock::ReplacementAbandoned() {
    if (replacement_ != NoFile) CloseFile(replacement_);
    replacement_ = NoFile;
}
