#include "platform/filecalls.h"

#include "platform/windowsapi.h"

#include <algorithm>

namespace {

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Windows locks are mandatory: a locked byte cannot be read or written through any other handle. The
// lock therefore takes one byte far past any end a results or settings file reaches, so other programs
// still read and write the file itself, as they do beside an advisory lock on Linux.
constexpr DWORD LockOffsetHigh = 0x7FFFFFFF;

HANDLE AsHandle(FileHandle file) {
    return reinterpret_cast<HANDLE>(file);
}

FileHandle FromHandle(HANDLE handle) {
    return handle == INVALID_HANDLE_VALUE ? NoFile : reinterpret_cast<FileHandle>(handle);
}

// 100-nanosecond ticks since 1601, as seconds and nanoseconds.
void SplitTime(LONGLONG ticks, qint64& seconds, qint64& nanoseconds) {
    seconds = ticks / 10000000;
    nanoseconds = (ticks % 10000000) * 100;
}

// Opens what the path names for its attributes only, so that a file another program holds open is still
// looked at; a folder needs the backup flag to be opened at all.
std::optional<FileStamp> StampAt(const QString& path, DWORD flags) {
    const HANDLE handle = CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    std::optional<FileStamp> stamp = StampOfFile(FromHandle(handle));
    CloseHandle(handle);
    return stamp;
}

// What is at the path, without following a link: nothing, a plain file, or anything else (a link of any
// kind, a folder, a device).
enum class Found { Nothing, File, Other };
Found Look(const std::wstring& name, DWORD* attributes = nullptr) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(name.c_str(), GetFileExInfoStandard, &data))
        return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND
                   ? Found::Nothing
                   : Found::Other;
    if (attributes) *attributes = data.dwFileAttributes;
    if (data.dwFileAttributes &
        (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
        return Found::Other;
    return Found::File;
}

} // namespace

FileHandle OpenToLock(const QString& path, bool& created, OpenFailure& failure) {
    const std::wstring name = WidePath(path);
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
    // Another program holding the file without sharing it is another holder, not a missing file.
    failure = handle != INVALID_HANDLE_VALUE              ? OpenFailure::None
              : GetLastError() == ERROR_SHARING_VIOLATION ? OpenFailure::HeldByAnother
                                                          : OpenFailure::Other;
    return FromHandle(handle);
}

LockOutcome LockExclusive(FileHandle file) {
    OVERLAPPED at{};
    at.OffsetHigh = LockOffsetHigh;
    if (LockFileEx(AsHandle(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
        return LockOutcome::Locked;
    const DWORD error = GetLastError();
    return error == ERROR_LOCK_VIOLATION || error == ERROR_SHARING_VIOLATION ? LockOutcome::HeldByAnother
                                                                             : LockOutcome::Failed;
}

FileHandle OpenToAppend(const QString& path, bool create, int& error) {
    // Write access (not append access alone) so that a failed append can be cut back; every write goes
    // to the end. Other programs may still read, write, rename or delete the file, as on Linux.
    const HANDLE handle = CreateFileW(WidePath(path).c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, ShareAll,
                                      nullptr, create ? OPEN_ALWAYS : OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = int(GetLastError());
        return NoFile;
    }
    // A link in the file's place is opened as the link itself: it is not followed, and counts as no
    // file, as on Linux.
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        CloseHandle(handle);
        error = ERROR_CANT_RESOLVE_FILENAME;
        return NoFile;
    }
    return FromHandle(handle);
}

FileHandle CreateNewFile(const QString& path, unsigned /*mode*/, bool& noAccess) {
    // The new file takes the folder's permissions, as the replaced one had them; the rename keeps no
    // others.
    const HANDLE handle =
        CreateFileW(WidePath(path).c_str(), GENERIC_WRITE | GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    noAccess = handle == INVALID_HANDLE_VALUE &&
               (GetLastError() == ERROR_ACCESS_DENIED || GetLastError() == ERROR_WRITE_PROTECT);
    return FromHandle(handle);
}

FileHandle DuplicateFile(FileHandle file) {
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), AsHandle(file), GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return NoFile;
    return FromHandle(copy);
}

bool CloseFile(FileHandle file) {
    return CloseHandle(AsHandle(file));
}

std::optional<FileStamp> StampOfFile(FileHandle file) {
    const HANDLE handle = AsHandle(file);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
    FileStamp stamp;
    stamp.Device = info.dwVolumeSerialNumber;
    stamp.Index = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    stamp.Size = qint64((quint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    // The change time (of anything, attributes included) is not among the classic file information.
    FILE_BASIC_INFO basic{};
    if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
        SplitTime(basic.LastWriteTime.QuadPart, stamp.ModifiedSeconds, stamp.ModifiedNanoseconds);
        SplitTime(basic.ChangeTime.QuadPart, stamp.ChangedSeconds, stamp.ChangedNanoseconds);
    } else {
        const LONGLONG written = LONGLONG((quint64(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                          info.ftLastWriteTime.dwLowDateTime);
        SplitTime(written, stamp.ModifiedSeconds, stamp.ModifiedNanoseconds);
    }
    // A plain file on a disk: no folder, no link of any kind (a reparse point), no device or pipe.
    stamp.Regular = !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
                    GetFileType(handle) == FILE_TYPE_DISK;
    stamp.Folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return stamp;
}

std::optional<FileStamp> StampOfPath(const QString& path) {
    return StampAt(path, 0);
}

qint64 WrittenMsSinceEpoch(const FileStamp& stamp) {
    // The system counts from 1601; the seconds from there to 1970.
    constexpr qint64 SecondsFrom1601To1970 = 11'644'473'600;
    return (stamp.ModifiedSeconds - SecondsFrom1601To1970) * 1000 + stamp.ModifiedNanoseconds / 1'000'000;
}

std::optional<FileStamp> StampOfName(const QString& path) {
    return StampAt(path, FILE_FLAG_OPEN_REPARSE_POINT);
}

bool OwnerMayWrite(FileHandle file) {
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileInformationByHandle(AsHandle(file), &info) &&
           !(info.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
}

qint64 WriteSome(FileHandle file, const char* data, qint64 size, int& error) {
    DWORD written = 0;
    const DWORD chunk = DWORD(std::min<qint64>(size, 1 << 30));
    if (!WriteFile(AsHandle(file), data, chunk, &written, nullptr)) {
        error = int(GetLastError());
        return -1;
    }
    return qint64(written);
}

qint64 AppendSome(FileHandle file, const char* data, qint64 size, int& error) {
    if (!SetFilePointerEx(AsHandle(file), LARGE_INTEGER{}, nullptr, FILE_END)) {
        error = int(GetLastError());
        return -1;
    }
    return WriteSome(file, data, size, error);
}

bool FlushToDisk(FileHandle file, int& error) {
    if (FlushFileBuffers(AsHandle(file))) return true;
    error = int(GetLastError());
    return false;
}

bool CutFile(FileHandle file, qint64 size, int& error) {
    LARGE_INTEGER at{};
    at.QuadPart = size;
    if (SetFilePointerEx(AsHandle(file), at, nullptr, FILE_BEGIN) && SetEndOfFile(AsHandle(file)))
        return true;
    error = int(GetLastError());
    return false;
}

bool TruncateFile(const QString& path, qint64 size) {
    AppendingFile file;
    return file.Open(path, false) && file.Truncate(size);
}

bool MayReplace(const QString& path, unsigned& mode) {
    // A file marked read-only is not replaced behind its owner's back; the new file's permissions are
    // the folder's (see CreateNewFile).
    mode = 0;
    DWORD attributes = 0;
    const Found found = Look(WidePath(path), &attributes);
    return found == Found::Nothing || (found == Found::File && !(attributes & FILE_ATTRIBUTE_READONLY));
}

bool NameTaken(const QString& path) {
    return Look(WidePath(path)) != Found::Nothing;
}

bool OwnRegularFile(const QString& path) {
    // Files are not owned by a user id here; a leftover another user's station left is one this user
    // cannot delete anyway, which the folder's permissions decide.
    return Look(WidePath(path)) == Found::File;
}

bool RemoveFile(const QString& path) {
    return DeleteFileW(WidePath(path).c_str());
}

RenameOutcome RenameEntry(const QString& from, const QString& to, bool replace, QString* why) {
    // Without MOVEFILE_REPLACE_EXISTING a file that took the name in between is not replaced either.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), flags)) return RenameOutcome::Renamed;
    const DWORD error = GetLastError();
    if (why) *why = WindowsErrorText(error);
    // Another program (or this one's lock) holding the target open without letting it be replaced: a
    // spreadsheet, an editor, a virus scanner for a moment.
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION
               ? RenameOutcome::HeldOpen
               : RenameOutcome::Failed;
}

// MOVEFILE_WRITE_THROUGH returns once the rename is on the disk.
void SyncFolder(const QString& /*folder*/) {}

QString FileErrorText(int error) {
    return WindowsErrorText(DWORD(error));
}

bool FileErrorMeansGone(int error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
           error == ERROR_CANT_RESOLVE_FILENAME;
}
