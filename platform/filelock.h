#pragma once

#include <QString>

#include <QtGlobal>

// An exclusive lock on one file, held for as long as this object holds it. The system drops it when the
// process ends in any way, so a crash never keeps a file locked. It keeps other stations out; other
// programs still read and write the file.
class FileLock {
public:
    enum class Result { Acquired, HeldByAnother, Unavailable };

    FileLock() = default;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    // Locks the file at `path`, made empty when there is none. Only a regular file under its own name is
    // locked: a link, a pipe, a device or a folder in its place is Unavailable, as is a file that cannot
    // be opened or made (a read-only folder, a missing one). A lock held already is released first.
    Result Acquire(const QString& path);
    void Release();
    bool Held() const { return handle_ != -1; }
    // The path locked; empty when none is.
    const QString& Path() const { return path_; }
    // The locked file is still the one at its path: not deleted, not renamed away, not replaced.
    bool AtPath() const;
    // The last Acquire made the file: there was none.
    bool Created() const { return created_; }

    // For a crash-safe replace of the locked file (savefile.cpp): the file about to take its place,
    // open as `handle`, is locked before it takes the name, so that no other station can lock the file
    // at the path in between. False when it cannot be locked.
    bool LockReplacement(qintptr handle);
    // The replacement took the name: it is the file locked now, and the old one is let go.
    void ReplacementInPlace();
    // The replacement did not take the name: the lock stays on the old file.
    void ReplacementAbandoned();
    // Where the system renames nothing over a file that is open (Windows without POSIX rename), the
    // lock lets the old file go once the replacement is locked; Held() is then false until
    // ReplacementInPlace, or until a replace that failed takes the lock anew with Acquire.
    void ReleaseBeforeReplace();

private:
    qintptr handle_ = -1;
    qintptr replacement_ = -1;
    QString path_;
    bool created_ = false;
};
