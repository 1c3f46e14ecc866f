#include "platform/filestatus.h"

#include <windows.h>

// Without opening the file: the attributes a directory listing holds. Windows gives no identity here; a
// replaced file shows in its creation time.
FileStatus FileStatusOf(const QString& path) {
    FileStatus status;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(reinterpret_cast<const wchar_t*>(path.utf16()), GetFileExInfoStandard, &data))
        return status;
    status.Exists = true;
    status.IsFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    status.Size = qint64((quint64(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    status.Modified =
        qint64((quint64(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime);
    // In 100 ns steps since 1601.
    status.ModifiedMs = (status.Modified - 116'444'736'000'000'000) / 10'000;
    status.Changed =
        qint64((quint64(data.ftCreationTime.dwHighDateTime) << 32) | data.ftCreationTime.dwLowDateTime);
    return status;
}
