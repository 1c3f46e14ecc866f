#include "platform/savefile.h"

#include "platform/filelock.h"
#include "platform/saveleftovers.h"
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

bool WriteAll(HANDLE handle, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        DWORD written = 0;
        const DWORD chunk = DWORD(std::min<qsizetype>(left, 1 << 30));
        if (!WriteFile(handle, data, chunk, &written, nullptr) || written == 0) return false;
        data += written;
        left -= written;
    }
    return true;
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

// Another program holding the target open without letting it be replaced (a spreadsheet, an editor,
// a virus scanner for a moment).
bool HeldOpen(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
}

} // namespace

SaveOutcome ReplaceFileContents(const QString& path, const QByteArray& bytes, FileLock* lock) {
    const std::wstring target = WidePath(path);
    const std::wstring temporary = WidePath(SaveTemporaryName(path, qint64(GetCurrentProcessId())));

    // Only a plain file is replaced: a link is not followed to whatever it names, and a device is not
    // turned into a file. A file marked read-only is not replaced behind its owner's back.
    DWORD attributes = 0;
    const Found found = Look(target, &attributes);
    if (found == Found::Other) return SaveOutcome::Failed;
    if (found == Found::File && (attributes & FILE_ATTRIBUTE_READONLY)) return SaveOutcome::Failed;

    // A temporary of this very process can only be the remains of an earlier failure of ours. The new
    // file takes the folder's permissions, as the replaced one had them; the rename keeps no others.
    DeleteFileW(temporary.c_str());
    const HANDLE handle =
        CreateFileW(temporary.c_str(), GENERIC_WRITE | GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT ? SaveOutcome::NoTemporary
                                                                            : SaveOutcome::Failed;
    }
    const bool carryLock = lock && lock->Held() && lock->Path() == path;
    bool ok = WriteAll(handle, bytes) && FlushFileBuffers(handle) &&
              (!carryLock || lock->LockReplacement(reinterpret_cast<qintptr>(handle)));
    if (!CloseHandle(handle)) ok = false;
    constexpr DWORD moveFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    bool released = false;
    if (ok) {
        ok = MoveFileExW(temporary.c_str(), target.c_str(), moveFlags);
        // The lock's own handle on the old file may be what stops the rename: the replacement is locked
        // already, so the old file is let go and the rename tried once more.
        if (!ok && carryLock && HeldOpen(GetLastError())) {
            lock->ReleaseBeforeReplace();
            released = true;
            ok = MoveFileExW(temporary.c_str(), target.c_str(), moveFlags);
        }
    }
    if (!ok) {
        // Another program holds the file: nothing was replaced, and the caller tells the operator and
        // tries again later. The lock goes back onto the old file.
        if (carryLock) {
            lock->ReplacementAbandoned();
            if (released) lock->Acquire(path);
        }
        DeleteFileW(temporary.c_str());
        return SaveOutcome::Failed;
    }
    if (carryLock) lock->ReplacementInPlace();
    return SaveOutcome::Saved;
}

int RemoveSaveLeftovers(const QString& path) {
    int removed = 0;
    for (const QString& leftover : SaveLeftoversOfEndedWriters(path, qint64(GetCurrentProcessId()))) {
        // Files are not owned by a user id here; a leftover another user's station left is one this user
        // cannot delete anyway, which the folder's permissions decide.
        const std::wstring file = WidePath(leftover);
        if (Look(file) != Found::File) continue;
        if (DeleteFileW(file.c_str())) ++removed;
    }
    return removed;
}

bool RenameFile(const QString& from, const QString& to) {
    const std::wstring target = WidePath(to);
    if (Look(target) != Found::Nothing) return false;
    // Without MOVEFILE_REPLACE_EXISTING a file that took the name in between is not replaced either.
    return MoveFileExW(WidePath(from).c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
}
