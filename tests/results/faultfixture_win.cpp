#include "tests/results/faultfixture.h"

// Windows has no FIFOs in the file system and no per-process file size limit; its symbolic links need a
// privilege that an ordinary program lacks, and QFile::link makes a shortcut, which is a regular file. A
// deleted file that is still open stays in its folder until closed. No process id is always in use.

bool SystemHasFifos() {
    return false;
}

bool MakeFifo(const QString&) {
    return false;
}

bool SystemHasSymlinks() {
    return false;
}

bool MakeSymlink(const QString&, const QString&) {
    return false;
}

bool SystemRemovesFoldersOfOpenFiles() {
    return false;
}

bool SystemFreesNamesOfOpenFiles() {
    return false;
}

qint64 AnotherLiveProcess() {
    return 0;
}

struct FileSizeLimit::Saved {};

bool FileSizeLimit::Available() {
    return false;
}

FileSizeLimit::FileSizeLimit(qint64) {}

FileSizeLimit::~FileSizeLimit() = default;
