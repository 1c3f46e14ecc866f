#include "resultsfile.h"

#include "cp1251.h"
#include "devicestate.h"
#include "dialogs.h"
#include "linelistview.h"
#include "messagebox.h"
#include "savefile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Set while a box opened by this file is on screen: its event loop keeps delivering timer events, so
// the record path and the button can run again before the box is closed.
bool saveFailureShown = false;
bool choosingFile = false;

class FlagGuard {
public:
    explicit FlagGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagGuard() { flag_ = false; }
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

private:
    bool& flag_;
};

// The results file as this station last left it on disk. While the file is still that (the same file,
// size and time of change) and the list has only grown since, a record's line is appended to it;
// anything else replaces the whole file.
struct DiskState {
    bool Known = false;
    QString Path;
    std::uint64_t Revision = 0;
    qsizetype Lines = 0;
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    timespec Changed{};
};
DiskState disk;

bool SameFileAsSaved(const struct stat& info) {
    return info.st_dev == disk.Device && info.st_ino == disk.Inode && info.st_size == disk.Size &&
           info.st_mtim.tv_sec == disk.Changed.tv_sec && info.st_mtim.tv_nsec == disk.Changed.tv_nsec;
}

void Remember(const QString& path, const LineStore& store) {
    struct stat info {};
    disk.Known = ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode) &&
                 info.st_size == off_t(store.FileBytes().size());
    disk.Path = path;
    disk.Revision = store.Revision();
    disk.Lines = store.Count();
    disk.Device = info.st_dev;
    disk.Inode = info.st_ino;
    disk.Size = info.st_size;
    disk.Changed = info.st_mtim;
}

// Appends the bytes to the file as last saved and flushes them to the disk. Whatever goes wrong, the
// file is cut back to its old length, so it never keeps a part of a line; false then.
bool AppendToSavedFile(const QString& path, QByteArrayView bytes) {
    const QByteArray name = QFile::encodeName(path);
    // Never waits: a pipe put in the file's place would block an open for writing until someone reads.
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info {};
    bool ok =
        ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) && SameFileAsSaved(info);
    const off_t oldSize = info.st_size;
    bool wrote = false;
    for (qsizetype done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        wrote = true;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += n;
    }
    if (ok) ok = ::fdatasync(fd) == 0;
    if (!ok && wrote) {
        if (::ftruncate(fd, oldSize) == 0) ::fdatasync(fd);
    }
    ::close(fd);
    return ok;
}

QString WaitingMessage(RecordWait reason) {
    return reason == RecordWait::NoFile ? ResultsNoFileMessage : ResultsSaveFailedMessage;
}

// A record that could not be kept: the operator hears of it once, when the cause appears or changes,
// not again for every time the instrument sends the record anew.
void RecordMustWait(RecordWait reason) {
    if (DevState.RecordWaitReason == reason) return;
    DevState.RecordWaitReason = reason;
    if (saveFailureShown) return;
    FlagGuard shown(saveFailureShown);
    ShowMessage(WaitingMessage(reason));
}

// The data lines of a results file's text: every non-empty line but a first one that is the header.
qsizetype CountReadings(const LineStore& lines) {
    qsizetype count = 0;
    for (qsizetype i = 0; i < lines.Count(); ++i) {
        const QByteArrayView line = lines.LineBytes(i);
        if (!line.isEmpty() && !(i == 0 && lines.Line(0) == ResultsHeader)) ++count;
    }
    return count;
}

// A station writes every line with its CR LF, and acknowledges a record only once its whole line is on
// the disk: a file of its own whose last line has no end was cut by a crash in the middle of appending
// a record the instrument still holds, and will send again.
bool EndsInCutRecord(const LineStore& lines, QByteArrayView bytes) {
    if (bytes.isEmpty() || bytes.back() == '\n' || bytes.back() == '\r' || lines.Count() < 2) return false;
    if (lines.Line(0) != ResultsHeader) return false;
    // Every other line ends in CR LF, and no line end stands alone.
    const qsizetype ends = lines.Count() - 1;
    return bytes.count('\r') == ends && bytes.count('\n') == ends && bytes.count("\r\n") == ends;
}

} // namespace

QByteArray ResultsFileBytes(const QStringList& lines) {
    LineStore store;
    store.SetLines(lines);
    return store.FileBytes();
}

QStringList ResultsFileLines(QByteArrayView bytes) {
    LineStore store;
    store.SetFileText(bytes);
    return store.Lines();
}

bool WriteResultsFile(const QString& path, const QStringList& lines) {
    return WriteResultsBytes(path, ResultsFileBytes(lines));
}

bool WriteResultsBytes(const QString& path, const QByteArray& bytes) {
    // A file its owner made read-only is not replaced, whoever runs the station (the rename would
    // pass over the mark, and for root nothing else stops it).
    const QFileInfo existing(path);
    if (existing.exists() && !(existing.permissions() & QFileDevice::WriteOwner)) return false;
    return ReplaceFileContents(path, bytes) == SaveOutcome::Saved;
}

void ResetResultsList(LineListView* list) {
    list->Clear();
    list->Add(ResultsHeader);
    // The file will hold this new list: a record equal to the old list's last line is a new one.
    DevState.LastStoredLine.clear();
}

bool SaveResultsFile(const LineListView* list) {
    const QString& name = DevState.SelfRezFileName;
    if (name.isEmpty()) return true;
    if (WriteResultsBytes(name, list->Store().FileBytes())) {
        Remember(name, list->Store());
        return true;
    }
    disk.Known = false;
    if (saveFailureShown) return false;
    FlagGuard shown(saveFailureShown);
    ShowMessage(ResultsSaveFailedMessage);
    return false;
}

bool StoreRecordLine(LineListView* list, const QString& line) {
    const QString& name = DevState.SelfRezFileName;
    if (name.isEmpty()) {
        RecordMustWait(RecordWait::NoFile);
        return false;
    }
    // A file newly chosen is tried at once.
    static QElapsedTimer sinceFailure;
    static QString failedName;
    if (DevState.RecordWaitReason == RecordWait::SaveFailed && name == failedName && sinceFailure.isValid() &&
        sinceFailure.elapsed() < RecordRetryPauseMs)
        return false;
    const LineStore& store = list->Store();
    // A list left empty (its file was missing at start-up) gets its header first, so the file is a
    // results file and the chart does not take the first reading for the header.
    LineStore added;
    if (store.IsEmpty()) added.Add(ResultsHeader);
    added.Add(line);

    const bool appendable =
        disk.Known && disk.Path == name && disk.Revision == store.Revision() && disk.Lines == store.Count();
    bool saved = appendable && AppendToSavedFile(name, added.FileBytes());
    if (!saved) {
        // The whole file anew, through a temporary: whatever stands there is replaced in one step.
        RemoveSaveLeftovers(name);
        saved = WriteResultsBytes(name, store.FileBytes() + added.FileBytes());
    }
    if (!saved) {
        // The list stays as the file is; the record stays in the instrument and comes again.
        disk.Known = false;
        sinceFailure.start();
        failedName = name;
        RecordMustWait(RecordWait::SaveFailed);
        return false;
    }
    for (qsizetype i = 0; i < added.Count(); ++i)
        list->Add(added.Line(i));
    Remember(name, list->Store());
    DevState.RecordWaitReason = RecordWait::None;
    return true;
}

void LoadResultsFile(LineListView* list) {
    const QString& name = DevState.SelfRezFileName;
    if (name.isEmpty()) return;
    disk.Known = false;
    RemoveSaveLeftovers(name);
    const QFileInfo info(name);
    if (!info.exists() && !info.isSymLink()) {
        // Nothing there to lose: the name stays, and the first record makes the file anew.
        ShowMessage(ResultsLoadFailedMessage);
        return;
    }
    // Only a regular file: a pipe or a device named in the settings would block or never end.
    QFile file(name);
    // A link is not taken either: the file the station writes is the one it loaded, not what a link
    // names at the time.
    bool loaded = info.isFile() && !info.isSymLink() && file.open(QIODevice::ReadOnly) &&
                  file.size() <= ResultsFileMaxBytes;
    QByteArray bytes;
    LineStore lines;
    if (loaded) {
        bytes = file.read(ResultsFileMaxBytes + 1);
        loaded = file.error() == QFileDevice::NoError && bytes.size() <= ResultsFileMaxBytes;
        if (loaded) {
            // A file the station wrote is kept as it is read: the list shares its bytes.
            lines.SetFileText(QByteArray(bytes));
            loaded = lines.LongestLine() <= ResultsLineMaxChars;
        }
    }
    if (!loaded) {
        // A file that is there but not in the list is not ours to overwrite: with the name kept, the
        // next record would replace all of it by a list that never held its lines. Records wait in
        // the instrument until the operator chooses a file.
        DevState.SelfRezFileName.clear();
        ShowMessage(ResultsLoadFailedMessage);
        return;
    }
    file.close();
    bool diskAsRead = true;
    if (EndsInCutRecord(lines, bytes)) {
        // The cut line is left out of the list, and the file is cut back to its whole lines (when it
        // cannot be, the first record replaces it whole).
        const qsizetype whole = bytes.lastIndexOf('\n') + 1;
        diskAsRead = ::truncate(QFile::encodeName(name).constData(), off_t(whole)) == 0;
        bytes.truncate(whole);
        lines.SetFileText(QByteArray(bytes));
    }
    // Appends may follow at once when the file on disk is byte for byte the list.
    const bool asKept =
        diskAsRead && (lines.FileBytes().constData() == bytes.constData() || lines.FileBytes() == bytes);
    bytes = QByteArray();
    list->SetStore(std::move(lines));
    if (asKept) Remember(name, list->Store());
    const LineStore& store = list->Store();
    DevState.LastStoredLine = CountReadings(store) > 0 ? store.LastLine() : QString();
}

qsizetype CountReadingsInFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile()) return 0;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    LineStore lines;
    lines.SetFileText(file.read(ResultsFileMaxBytes));
    return CountReadings(lines);
}

void ChooseResultsFile(QWidget* dialogParent, LineListView* list) {
    if (choosingFile) return;
    FlagGuard choosing(choosingFile);

    SaveDialogSpec request;
    request.Title = QStringLiteral("Выбор файла для сохранения результатов");
    request.Filter = QStringLiteral("Текстовые (*.txt)|*.txt");
    request.DefaultExt = QStringLiteral("txt");
    std::optional<QString> chosen;
    for (;;) {
        chosen = RunSaveDialog(dialogParent, request);
        if (!chosen) break;
        // The name goes to the settings file in code page 1251; a character it cannot hold would come
        // back as a different, wrong path at the next start.
        if (!Cp1251CanEncode(*chosen)) {
            ShowMessage(ResultsPathUnencodableMessage);
            return;
        }
        // A file that holds readings is emptied only when the operator says so; a no goes back to the
        // choice.
        const qsizetype readings = CountReadingsInFile(*chosen);
        if (readings == 0 || AskQuestion(ReplaceResultsQuestion(*chosen, readings))) break;
    }
    DevState.SelfRezFileName = chosen.value_or(QString());
    if (DevState.SelfRezFileName.isEmpty()) return;
    ResetResultsList(list);
    // Armed before the save: a failure box runs an event loop in which telemetry keeps arriving, and
    // an idle instrument would otherwise drop the name just chosen.
    DevState.FileArmed = true;
    SaveResultsFile(list);
}

QString ReplaceResultsQuestion(const QString& path, qsizetype readings) {
    return QStringLiteral("  Файл «%1» уже содержит показания (%2). Заменить его содержимое новыми "
                          "результатами?")
        .arg(QFileInfo(path).fileName())
        .arg(readings);
}

QString StartOverResultsQuestion(qsizetype readings) {
    return QStringLiteral("  В файле результатов уже есть показания (%1). Новое испытание заменит их. "
                          "Начать испытание?")
        .arg(readings);
}

bool ConfirmTestStart(const LineListView* list) {
    if (DevState.SelfRezFileName.isEmpty()) return true;
    const qsizetype readings = CountReadings(list->Store());
    return readings == 0 || AskQuestion(StartOverResultsQuestion(readings));
}
