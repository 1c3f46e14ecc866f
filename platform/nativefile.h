#pragma once

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <optional>

// What tells one state of a file on the disk from another: which file it is (device and inode number;
// on Windows the volume's serial number and the file index), its size, the time of its last change of
// contents and of its last change of anything (which no program can set back). The one look at a path's
// metadata in platform/: a single call to the system, no calendar conversions, so that a program that
// looks at hundreds of files a second pays for nothing it does not compare.
struct FileStamp {
    quint64 Device = 0;
    quint64 Index = 0;
    qint64 Size = 0;
    qint64 ModifiedSeconds = 0;
    qint64 ModifiedNanoseconds = 0;
    qint64 ChangedSeconds = 0;
    qint64 ChangedNanoseconds = 0;
    // A plain file (no folder, pipe or device); a folder.
    bool Regular = false;
    bool Folder = false;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of the file `path` names, following links; none when there is nothing at the path.
std::optional<FileStamp> StampOfPath(const QString& path);

// The stamp's last change of contents on the calendar: milliseconds since 1970 UTC by the clock of the
// machine that set it (each system counts its seconds from its own day).
qint64 WrittenMsSinceEpoch(const FileStamp& stamp);

// A file open for appending. It is opened without following a link in its place and without waiting
// (a pipe in the file's place would block an open for writing until someone reads it).
class AppendingFile {
public:
    AppendingFile() = default;
    AppendingFile(const AppendingFile&) = delete;
    AppendingFile& operator=(const AppendingFile&) = delete;
    ~AppendingFile();

    // Opens the file at `path`, made empty when `create` and there is none. False when it cannot be
    // opened; then Gone() tells whether nothing (or a link) was at the path.
    bool Open(const QString& path, bool create);
    void Close();
    bool IsOpen() const;
    // What was opened: its stamp, and whether its owner may write it.
    std::optional<FileStamp> Stamp() const;
    bool OwnerMayWrite() const;
    // Appends up to `size` bytes at the end: how many were taken, 0 when the file took none, -1 on an
    // error. An interrupted call is repeated.
    qint64 Append(const char* data, qint64 size);
    // The contents on the disk.
    bool Flush();
    // Cuts the file back to `size` bytes.
    bool Truncate(qint64 size);

    // The last failure: nothing (or a link) at the path at the open.
    bool Gone() const;
    // The last failure in the system's words.
    QString ErrorText() const;

private:
    qintptr handle_ = -1;
    int error_ = 0;
};

// Cuts the file at `path` back to `size` bytes.
bool TruncateFile(const QString& path, qint64 size);

// Gives `from` the name `to` in one step, replacing a file of that name. False with the system's words
// in `why` when it cannot be done.
bool RenameReplacing(const QString& from, const QString& to, QString& why);
