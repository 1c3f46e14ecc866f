/*
 * Inspects folders on disk for station state files, either reading the state of one folder or
 * listing the subfolders that hold such a file. Both entry points first run an optional
 * process-wide hook on the calling thread. A look at one folder compares the file's stamp with the
 * caller's known one and parses the content only when they differ, then checks whether the
 * station's process still runs. Failures come back as a kind or an error text in the result.
 */
#include "lab/folderlook.h"

#include "platform/nativefile.h"
#include "platform/processcheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSysInfo>

namespace {

QMutex& HookMutex() {
    static QMutex mutex;
    return mutex;
}

std::function<void(const QString&)>& Hook() {
    static std::function<void(const QString&)> hook;
    return hook;
}

// The hook is copied under the lock and called after its release, so a hook that blocks or calls
// SetFolderLookHook does not hold up or deadlock on the mutex.
void RunHook(const QString& folder) {
    std::function<void(const QString&)> hook;
    {
        QMutexLocker lock(&HookMutex());
        hook = Hook();
    }
    if (hook) hook(folder);
}

FolderLook LookAtStateFile(const QString& folder, const StateFileStamp& known);

// A folder holds a station's state file, or a link to one that leads nowhere: that is a station's folder
// all the same, whose file cannot be read, and its row must say so rather than go.
bool HoldsStateFile(const QString& path) {
    const QFileInfo file(path);
    return file.isSymLink() || file.exists();
}

} // namespace

void SetFolderLookHook(std::function<void(const QString& folder)> hook) {
    QMutexLocker lock(&HookMutex());
    Hook() = std::move(hook);
}

FolderLook LookAtStationFolder(const QString& folder, const StateFileStamp& known, qint64 knownPid) {
    RunHook(folder);
    FolderLook look = LookAtStateFile(folder, known);
    // An unchanged file is not parsed again, so the caller's pid serves for it; a freshly read
    // record overrides it below.
    qint64 pid = knownPid;
    if (look.What == FolderLook::Kind::State) {
        look.OtherComputer = look.Record.Host != QSysInfo::machineHostName();
        // A pid means something only on its own computer and while the record is open; 0 skips the
        // process check.
        pid = !look.Record.Closed && !look.OtherComputer ? look.Record.Pid : 0;
    }
    // ProcessGone is set only on a definite "not running": an empty answer does not equal
    // optional(false).
    if (pid > 0 && (look.What == FolderLook::Kind::State || look.What == FolderLook::Kind::Unchanged))
        look.ProcessGone = ProcessRunning(pid) == std::optional(false);
    return look;
}

namespace {

FolderLook LookAtStateFile(const QString& folder, const StateFileStamp& known) {
    FolderLook look;
    const QString path = folder + QLatin1Char('/') + StationStateFileName;
    const std::optional<FileStamp> status = StampOfPath(path);
    if (!status) {
        // Tested before the folder, or a dangling link would be reported as NoStateFile.
        if (const QFileInfo link(path); link.isSymLink()) {
            look.What = FolderLook::Kind::Unreadable;
            look.Error = QStringLiteral("файл состояния — ссылка, которая никуда не ведёт: %1")
                             .arg(QDir::toNativeSeparators(link.symLinkTarget()));
            return look;
        }
        const std::optional<FileStamp> parent = StampOfPath(folder);
        look.What = parent && parent->Folder ? FolderLook::Kind::NoStateFile : FolderLook::Kind::NoFolder;
        return look;
    }
    constexpr qint64 Billion = 1'000'000'000;
    // Seconds and nanoseconds merge into one count: 2 s and 5 ns give 2'000'000'005. The stamp is
    // taken before reading, so a file replaced in between differs from it at the next look.
    look.Stamp = {status->Size, status->ModifiedSeconds * Billion + status->ModifiedNanoseconds,
                  status->ChangedSeconds * Billion + status->ChangedNanoseconds, status->Index};
    look.FileWrittenMs = WrittenMsSinceEpoch(*status);
    if (look.Stamp == known) {
        look.What = FolderLook::Kind::Unchanged;
        return look;
    }
    // Opened as it stands: a station replaces the file whole, so what is read is one write or the next.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        look.What = FolderLook::Kind::Unreadable;
        look.Error = QStringLiteral("файл состояния не открывается: %1").arg(file.errorString());
        return look;
    }
    // One byte past the limit, so an oversized file does not look like one exactly at the limit.
    const QByteArray bytes = file.read(StationStateMaxBytes + 1);
    // A failed read can also yield empty bytes; error() tells it from an empty file.
    if (file.error() != QFileDevice::NoError) {
        look.What = FolderLook::Kind::Unreadable;
        look.Error = QStringLiteral("файл состояния не читается: %1").arg(file.errorString());
        return look;
    }
    StationStateRead read = ParseStationState(bytes);
    if (!read.Read) {
        look.What = FolderLook::Kind::Garbled;
        look.Error = read.Error;
        return look;
    }
    look.What = FolderLook::Kind::State;
    look.Record = std::move(read.Record);
    return look;
}

} // namespace

FolderListing ListStationFolders(const QString& folder) {
    RunHook(folder);
    FolderListing listing;
    const QDir dir(folder);
    if (!dir.exists()) {
        listing.Error = QStringLiteral("папки нет");
        return listing;
    }
    listing.IsStation = HoldsStateFile(dir.filePath(StationStateFileName));
    const QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // An empty list may mean no subfolders or no permission, so readability decides. Listed stays
    // false on either error return.
    if (names.isEmpty() && !dir.isReadable()) {
        listing.Error = QStringLiteral("папка не читается");
        return listing;
    }
    for (const QString& name : names)
        if (HoldsStateFile(dir.filePath(name + QLatin1Char('/') + StationStateFileName)))
            listing.Stations << name;
    listing.Listed = true;
    return listing;
}
