#include "platform/filelock.h"

#include "platform/windowsapi.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// Windows locks are mandatory: a locked byte cannot be read or written through any other handle. The
// lock therefore takes one byte far past any end a results or settings file reaches, so other programs
// still read and write the file itself, as they do beside an advisory lock on Linux.

namespace {

constexpr DWORD LockOffsetHigh = 0x7FFFFFFF;
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE AsHandle(qintptr handle) {
    return reinterpret_cast<HANDLE>(handle);
}

struct FileId {
    DWORD Volume = 0;
    DWORD High = 0;
    DWORD Low = 0;
    bool operator==(const FileId&) const = default;
};

// A plain file on a disk: no folder, no link (a reparse point), no device.
bool RegularId(HANDLE handle, FileId& id) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) return false;
    id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
           GetFileType(handle) == FILE_TYPE_DISK;
}

// The file the path names now, without following a link.
bool IdAtPath(const std::wstring& name, FileId& id) {
    const HANDLE handle = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool regular = RegularId(handle, id);
    CloseHandle(handle);
    return regular;
}

// Opens without following a link; read-only where the file may not be written, which still takes a
// lock. Every kind of sharing is allowed: other programs read, write and replace the file as before.
HANDLE OpenForLock(const std::wstring& name, bool& created) {
    constexpr DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
    HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, ShareAll, nullptr, CREATE_NEW,
                                flags, nullptr);
    created = handle != INVALID_HANDLE_VALUE;
    if (!created && GetLastError() == ERROR_FILE_EXISTS)
        handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, ShareAll, nullptr, OPEN_EXISTING,
                             flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE &&
        (GetLastError() == ERROR_ACCESS_DENIED || GetLastError() == ERROR_WRITE_PROTECT))
        handle = CreateFileW(name.c_str(), GENERIC_READ, ShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
    return handle;
}

// The system drops the lock when the handle is closed or the process ends in any way.
bool LockFar(HANDLE handle, DWORD& error) {
    OVERLAPPED at{};
    at.OffsetHigh = LockOffsetHigh;
    if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return true;
    error = GetLastError();
    return false;
}

} // namespace

FileLock::~FileLock() {
    Release();
}

FileLock::Result FileLock::Acquire(const QString& path) {
    Release();
    const std::wstring name = WidePath(path);
    // Another station may replace the file between the open and the lock (its crash-safe save); the lock
    // then holds a file that no longer has the name, and is taken again on the one that has.
    for (int attempt = 0; attempt < 8; ++attempt) {
        bool created = false;
        const HANDLE handle = OpenForLock(name, created);
        if (handle == INVALID_HANDLE_VALUE) {
            // Another program holding the file without sharing it is another holder, not a missing file.
            return GetLastError() == ERROR_SHARING_VIOLATION ? Result::HeldByAnother : Result::Unavailable;
        }
        FileId opened;
        if (!RegularId(handle, opened)) {
            CloseHandle(handle);
            return Result::Unavailable;
        }
        DWORD error = 0;
        if (!LockFar(handle, error)) {
            CloseHandle(handle);
            return error == ERROR_LOCK_VIOLATION || error == ERROR_SHARING_VIOLATION ? Result::HeldByAnother
                                                                                     : Result::Unavailable;
        }
        FileId named;
        if (IdAtPath(name, named) && named == opened) {
            handle_ = reinterpret_cast<qintptr>(handle);
            path_ = path;
            created_ = created;
            return Result::Acquired;
        }
        CloseHandle(handle);
    }
    return Result::Unavailable;
}

void FileLock::Release() {
    ReplacementAbandoned();
    if (handle_ != -1) CloseHandle(AsHandle(handle_));
    handle_ = -1;
    path_.clear();
}

bool FileLock::AtPath() const {
    if (handle_ == -1) return false;
    FileId locked;
    FileId named;
    return RegularId(AsHandle(handle_), locked) && IdAtPath(WidePath(path_), named) && locked == named;
}

bool FileLock::LockReplacement(qintptr handle) {
    ReplacementAbandoned();
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), AsHandle(handle), GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return false;
    DWORD error = 0;
    if (!LockFar(copy, error)) {
        CloseHandle(copy);
        return false;
    }
    replacement_ = reinterpret_cast<qintptr>(copy);
    return true;
}

void FileLock::ReleaseBeforeReplace() {
    if (handle_ != -1) CloseHandle(AsHandle(handle_));
    handle_ = -1;
}

void FileLock::ReplacementInPlace() {
    if (replacement_ == -1) return;
    if (handle_ != -1) CloseHandle(AsHandle(handle_));
    handle_ = replacement_;
    replacement_ = -1;
}

void FileLock::ReplacementAbandoned() {
    if (replacement_ != -1) CloseHandle(AsHandle(replacement_));
    replacement_ = -1;
}
