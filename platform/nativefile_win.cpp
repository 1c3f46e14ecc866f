#include "platform/nativefile.h"

#include "platform/windowsapi.h"

#include <algorithm>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace {

HANDLE AsHandle(qintptr handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// 100-nanosecond ticks since 1601, as seconds and nanoseconds.
void SplitTime(LONGLONG ticks, qint64& seconds, qint64& nanoseconds) {
    seconds = ticks / 10000000;
    nanoseconds = (ticks % 10000000) * 100;
}

std::optional<FileStamp> StampOfHandle(HANDLE handle) {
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
    return stamp;
}

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

} // namespace

std::optional<FileStamp> StampOfPath(const QString& path) {
    // Only the attributes are asked for, so a file another program holds open is still looked at; a
    // folder needs the backup flag to be opened at all.
    const HANDLE handle = CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    std::optional<FileStamp> stamp = StampOfHandle(handle);
    CloseHandle(handle);
    return stamp;
}

AppendingFile::~AppendingFile() {
    Close();
}

bool AppendingFile::Open(const QString& path, bool create) {
    Close();
    // Write access (not append access alone) so that a failed append can be cut back; every write goes
    // to the end. Other programs may still read, write, rename or delete the file, as on Linux.
    const HANDLE handle = CreateFileW(WidePath(path).c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, ShareAll,
                                      nullptr, create ? OPEN_ALWAYS : OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error_ = int(GetLastError());
        return false;
    }
    // A link in the file's place is opened as the link itself: it is not followed, and counts as no
    // file, as on Linux.
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        CloseHandle(handle);
        error_ = ERROR_CANT_RESOLVE_FILENAME;
        return false;
    }
    handle_ = reinterpret_cast<qintptr>(handle);
    return true;
}

void AppendingFile::Close() {
    if (handle_ != -1) CloseHandle(AsHandle(handle_));
    handle_ = -1;
}

bool AppendingFile::IsOpen() const {
    return handle_ != -1;
}

std::optional<FileStamp> AppendingFile::Stamp() const {
    if (handle_ == -1) return std::nullopt;
    return StampOfHandle(AsHandle(handle_));
}

bool AppendingFile::OwnerMayWrite() const {
    BY_HANDLE_FILE_INFORMATION info{};
    return handle_ != -1 && GetFileInformationByHandle(AsHandle(handle_), &info) &&
           !(info.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
}

qint64 AppendingFile::Append(const char* data, qint64 size) {
    if (!SetFilePointerEx(AsHandle(handle_), LARGE_INTEGER{}, nullptr, FILE_END)) {
        error_ = int(GetLastError());
        return -1;
    }
    DWORD written = 0;
    const DWORD chunk = DWORD(std::min<qint64>(size, 1 << 30));
    if (!WriteFile(AsHandle(handle_), data, chunk, &written, nullptr)) {
        error_ = int(GetLastError());
        return -1;
    }
    return qint64(written);
}

bool AppendingFile::Flush() {
    if (FlushFileBuffers(AsHandle(handle_))) return true;
    error_ = int(GetLastError());
    return false;
}

bool AppendingFile::Truncate(qint64 size) {
    LARGE_INTEGER at{};
    at.QuadPart = size;
    if (SetFilePointerEx(AsHandle(handle_), at, nullptr, FILE_BEGIN) && SetEndOfFile(AsHandle(handle_)))
        return true;
    error_ = int(GetLastError());
    return false;
}

bool AppendingFile::Gone() const {
    return error_ == ERROR_FILE_NOT_FOUND || error_ == ERROR_PATH_NOT_FOUND ||
           error_ == ERROR_CANT_RESOLVE_FILENAME;
}

QString AppendingFile::ErrorText() const {
    return WindowsErrorText(DWORD(error_));
}

bool TruncateFile(const QString& path, qint64 size) {
    AppendingFile file;
    return file.Open(path, false) && file.Truncate(size);
}

bool RenameReplacing(const QString& from, const QString& to, QString& why) {
    if (MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    why = WindowsErrorText(GetLastError());
    return false;
}
