#pragma once

#include "platform/nativefile.h"

#include <QString>
#include <QtGlobal>

#include <optional>

// The system's file calls that platform/'s file code is written above: filecalls.cpp makes them with
// POSIX, filecalls_win.cpp with the Win32 API and wide paths. What to open, lock, check, write and rename,
// and in which order, is decided once, in the sources that include this (filelock.cpp, savefile.cpp,
// nativefile.cpp); each call here maps the system's answer onto the few outcomes they tell apart. Nothing
// outside platform/ includes this.

// A file descriptor, or a Windows HANDLE; NoFile is none (INVALID_HANDLE_VALUE is -1 too).
using FileHandle = qintptr;
inline constexpr FileHandle NoFile = -1;

// An open that fails because another program holds the file, as against any other failure.
enum class OpenFailure { None, HeldByAnother, Other };

// Opens `path` to lock it, made empty when there is none (`created` then): without following a link,
// without waiting (a pipe in the file's place would block an open until someone reads it), read-only
// where the file may not be written, which still takes a lock. Every kind of sharing is allowed.
FileHandle OpenToLock(const QString& path, bool& created, OpenFailure& failure);

// Takes the exclusive lock of `file` without waiting. The system drops it when the handle is closed or
// the process ends in any way.
enum class LockOutcome { Locked, HeldByAnother, Failed };
LockOutcome LockExclusive(FileHandle file);

// Opens `path` for appending (made empty when `create` and there is none), without following a link in
// its place and without waiting. NoFile on failure, with the system's code in `error`.
FileHandle OpenToAppend(const QString& path, bool create, int& error);
// Makes the file `path`, which must not exist, for writing, with the permissions `mode` where the system
// has such. On failure `noAccess` tells that the folder takes no new file (no write access to it).
FileHandle CreateNewFile(const QString& path, unsigned mode, bool& noAccess);

// A second handle on the same open file (its own lock on Windows, the same open file on POSIX).
FileHandle DuplicateFile(FileHandle file);
// False when the system reports a failure (a write it could not complete).
bool CloseFile(FileHandle file);

// The stamp of an open file; of the file `path` names, following links (StampOfPath, nativefile.h) or
// not (a link is then stamped as itself, not Regular).
std::optional<FileStamp> StampOfFile(FileHandle file);
std::optional<FileStamp> StampOfName(const QString& path);
// The open file's owner may write it (not marked read-only).
bool OwnerMayWrite(FileHandle file);

// Writes up to `size` bytes at the file's position (WriteSome) or at its end (AppendSome): how many were
// taken, 0 when the file took none, -1 with the system's code in `error`. An interrupted call is repeated.
qint64 WriteSome(FileHandle file, const char* data, qint64 size, int& error);
qint64 AppendSome(FileHandle file, const char* data, qint64 size, int& error);
// The contents on the disk.
bool FlushToDisk(FileHandle file, int& error);
bool CutFile(FileHandle file, qint64 size, int& error);

// What a whole-file replace of `path` may do: false when something other than a regular file is there,
// or a file this user may not write (it is not replaced behind its owner's back through the folder).
// `mode` takes the permissions the new file keeps, where the system has such.
bool MayReplace(const QString& path, unsigned& mode);
// Something, of any kind, is at `path` (a link not followed).
bool NameTaken(const QString& path);
// A regular file of this user is at `path` (a link not followed), one this process may remove.
bool OwnRegularFile(const QString& path);
bool RemoveFile(const QString& path);

// Renames `from` to `to` in one step, replacing a file of that name when `replace`. HeldOpen: an open
// handle on the old file stops it (where the system renames nothing over a file that is open); never on
// POSIX.
enum class RenameOutcome { Renamed, HeldOpen, Failed };
RenameOutcome RenameEntry(const QString& from, const QString& to, bool replace, QString* why = nullptr);
// A rename in `folder` made durable, where the system needs that done apart.
void SyncFolder(const QString& folder);

// The system's words for a code in `error` above; whether it means that nothing (or a link) was at the
// path opened.
QString FileErrorText(int error);
bool FileErrorMeansGone(int error);
