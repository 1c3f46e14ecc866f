#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>

// Faults made with means that only some systems have. Each tells whether this system has them, so that a
// case needing one is skipped where it cannot be made and fails where it could be and was not.

// FIFOs: a name that is no regular file, and whose opening for reading waits for a writer.
bool SystemHasFifos();
bool MakeFifo(const QString& path);

// Symbolic links made by an ordinary program (a Windows shortcut made by QFile::link is a regular file).
bool SystemHasSymlinks();
bool MakeSymlink(const QString& target, const QString& link);

// Whether a folder holding a file that a program has open can be removed (on Windows the open file
// stays in it, so the folder is not empty until the file is closed).
bool SystemRemovesFoldersOfOpenFiles();

// Whether removing a file that a program holds open frees its name at once (on Windows the file keeps its
// name until it is closed, and nothing new can be made there meanwhile).
bool SystemFreesNamesOfOpenFiles();

// The id of a process other than this one that is surely running (0 where none is known): Linux's init.
qint64 AnotherLiveProcess();

// A limit on the size of any file this process writes, while the object lives: a full disk that stops
// the superuser as well (the tests run as root in CI, and root passes every permission).
class FileSizeLimit {
public:
    static bool Available();
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    struct Saved;
    std::unique_ptr<Saved> saved_;
};
