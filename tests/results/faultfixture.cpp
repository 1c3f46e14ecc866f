/*
 * Makes the faults with POSIX calls, and holds a process-wide file size limit from construction to
 * destruction.
 */
#include "tests/results/faultfixture.h"

#include <QFile>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

bool SystemHasFifos() {
    return true;
}

bool MakeFifo(const QString& path) {
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

bool SystemHasSymlinks() {
    return true;
}

bool MakeSymlink(const QString& target, const QString& link) {
    return QFile::link(target, link);
}

bool SystemRemovesFoldersOfOpenFiles() {
    return true;
}

bool SystemFreesNamesOfOpenFiles() {
    return true;
}

qint64 AnotherLiveProcess() {
    return 1;
}

struct FileSizeLimit::Saved {
    rlimit Limit{};
};

bool FileSizeLimit::Available() {
    return true;
}

FileSizeLimit::FileSizeLimit(qint64 bytes) : saved_(std::make_unique<Saved>()) {
    // By default this signal kills a process writing past the limit; ignored, the write fails with
    // EFBIG instead.
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_->Limit);
    rlimit limit = saved_->Limit;
    // Only the soft limit changes; the hard one stays, so the destructor can restore the old value
    // without privilege.
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_->Limit);
}
