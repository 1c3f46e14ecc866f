/*
 * Forwards the work on an open file to the calls of filecalls.h, keeping between them only the
 * handle and an error code that Gone and ErrorText interpret afterwards.
 */
#include "platform/nativefile.h"

#include "platform/filecalls.h"

AppendingFile::~AppendingFile() {
    Close();
}

bool AppendingFile::Open(const QString& path, bool create) {
    // A second Open would otherwise overwrite the first handle and leave that file open.
    Close();
    handle_ = OpenToAppend(path, create, error_);
    return handle_ != NoFile;
}

void AppendingFile::Close() {
    if (handle_ != NoFile) CloseFile(handle_);
    // Keeps the destructor from closing the same handle again.
    handle_ = NoFile;
}

bool AppendingFile::IsOpen() const {
    return handle_ != NoFile;
}

std::optional<FileStamp> AppendingFile::Stamp() const {
    if (handle_ == NoFile) return std::nullopt;
    return StampOfFile(handle_);
}

bool AppendingFile::OwnerMayWrite() const {
    // The leading :: is needed: the bare name finds this member, which takes no argument.
    return handle_ != NoFile && ::OwnerMayWrite(handle_);
}

qint64 AppendingFile::Append(const char* data, qint64 size) {
    return AppendSome(handle_, data, size, error_);
}

bool AppendingFile::Flush() {
    return FlushToDisk(handle_, error_);
}

bool AppendingFile::Truncate(qint64 size) {
    return CutFile(handle_, size, error_);
}

bool AppendingFile::Gone() const {
    return FileErrorMeansGone(error_);
}

QString AppendingFile::ErrorText() const {
    return FileErrorText(error_);
}

bool RenameReplacing(const QString& from, const QString& to, QString& why) {
    return RenameEntry(from, to, true, &why) == RenameOutcome::Renamed;
}
