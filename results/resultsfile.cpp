#include "results/resultsfile.h"

#include "link/devicestate.h"
#include "platform/cp1251.h"
#include "platform/dialogs.h"
#include "platform/filelock.h"
#include "platform/linelistview.h"
#include "platform/messagebox.h"
#include "platform/nativefile.h"
#include "platform/reentryguard.h"
#include "platform/savefile.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <optional>

namespace {

// Set while a box opened by this file is on screen: its event loop keeps delivering timer events, so
// the button can run again before the box is closed.
bool saveFailureShown = false;
bool choosingFile = false;

// The one results file this station writes, locked for as long as it is chosen: a second station
// naming the same file (from another folder) cannot write it, and no two writers mix their lines.
FileLock resultsLock;

ResultsNoticeHandler& NoticeHandler() {
    static ResultsNoticeHandler handler;
    return handler;
}

// What another program did to the file is told once to the operator (not stopping anything) and
// written to the journal.
void Notice(const QString& message, const QString& journalLine) {
    ShowMessageLater(message);
    if (NoticeHandler()) NoticeHandler()(journalLine);
}

QString Shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

QStringList& OwnFiles() {
    static QStringList paths;
    return paths;
}

// The path with its folder's links resolved and the name as given, so a file still to be made compares
// too. Names are compared without regard to case: on Windows "settings.bin" is Settings.bin, and on Linux
// refusing such a name costs nothing.
QString ComparablePath(const QString& path) {
    const QFileInfo file(path);
    const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
    return QDir::cleanPath((folder.isEmpty() ? file.absolutePath() : folder) + u'/' + file.fileName());
}

bool SameFile(const QString& a, const QString& b) {
    if (ComparablePath(a).compare(ComparablePath(b), Qt::CaseInsensitive) == 0) return true;
    // Through a link or a second name of the same file: the same file on the disk.
    const std::optional<FileStamp> first = StampOfPath(a);
    const std::optional<FileStamp> second = StampOfPath(b);
    return first && second && first->Index != 0 && first->Device == second->Device &&
           first->Index == second->Index;
}

// The results file as this station last left it: written by it, or read by it and taken into the list
// line for line. While the file is still that (the same file, size and times) and the list has only
// grown since, a record's line is appended to it.
struct DiskState {
    // The list of this revision (its first Lines lines) stands for the file at Path as the station last
    // wrote or read it; Known when the file's identity then is recorded.
    QString Path;
    std::uint64_t Revision = 0;
    qsizetype Lines = 0;
    bool Known = false;
    // Kept with the time of the file's last change of anything, which no program can set back: a file
    // edited and its time of modification put back still shows.
    FileStamp Identity;
    // What the file's last line lacks of its line end (a file written by hand may have none, a crash may
    // have cut the LF of a CR LF): written before the next line appended.
    QByteArray LineEndDue;
    // Lines of another program appended to this file were told of already.
    bool ForeignLinesTold = false;
};
DiskState disk;

// The list of this revision continues the file at `path` as the station last wrote or read it.
bool ListContinuesFile(const LineStore& store, const QString& path) {
    return disk.Path == path && disk.Revision == store.Revision() && disk.Lines <= store.Count();
}

void Remember(const QString& path, const LineStore& store, const QByteArray& lineEndDue = {}) {
    if (disk.Path != path) disk.ForeignLinesTold = false;
    disk.Path = path;
    disk.Revision = store.Revision();
    disk.Lines = store.Count();
    const std::optional<FileStamp> stamp = StampOfPath(path);
    disk.Known = stamp && stamp->Regular;
    disk.Identity = stamp.value_or(FileStamp{});
    disk.LineEndDue = lineEndDue;
}

// The file at `path` is, untouched, the one the station last wrote or read.
bool FileAsRemembered(const QString& path) {
    if (!disk.Known || disk.Path != path) return false;
    const std::optional<FileStamp> stamp = StampOfPath(path);
    return stamp && *stamp == disk.Identity;
}

enum class AppendResult { Appended, Changed, Failed };

// Appends the bytes to the file as last left and flushes them to the disk. Whatever goes wrong, the file
// is cut back to its old length, so it never keeps a part of a line. Changed: the file is not what the
// station last left (another program touched it), and nothing was written.
AppendResult AppendToSavedFile(const QString& path, QByteArrayView bytes) {
    AppendingFile file;
    if (!file.Open(path, false)) return file.Gone() ? AppendResult::Changed : AppendResult::Failed;
    const std::optional<FileStamp> stamp = file.Stamp();
    if (!stamp || !stamp->Regular || !file.OwnerMayWrite()) return AppendResult::Failed;
    if (!(*stamp == disk.Identity)) return AppendResult::Changed;
    const qint64 oldSize = stamp->Size;
    bool ok = true;
    bool wrote = false;
    for (qsizetype done = 0; done < bytes.size();) {
        const qint64 n = file.Append(bytes.data() + done, bytes.size() - done);
        wrote = true;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += n;
    }
    if (ok) ok = file.Flush();
    if (!ok && wrote) {
        if (file.Truncate(oldSize)) file.Flush();
    }
    // Another program appending at the same moment puts its bytes before or after these: the file is then
    // more than the list, and the next record looks at it anew.
    const std::optional<FileStamp> after = ok ? file.Stamp() : std::nullopt;
    const bool alone = after && after->Size == oldSize + bytes.size();
    file.Close();
    if (!ok) return AppendResult::Failed;
    if (!alone) disk.Known = false;
    return AppendResult::Appended;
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

bool EndsWithLineEnd(QByteArrayView bytes) {
    return bytes.isEmpty() || bytes.back() == '\n' || bytes.back() == '\r';
}

QByteArray LineEndDue(QByteArrayView bytes) {
    if (bytes.isEmpty() || bytes.back() == '\n') return {};
    return bytes.back() == '\r' ? QByteArray("\n") : QByteArray("\r\n");
}

// A line as the station writes a reading: days with 8 decimals, one blank, volts with 3 decimals.
bool IsWholeReadingLine(const QString& line) {
    static const QRegularExpression reading(QStringLiteral("^\\d+[.,]\\d{8} \\d+[.,]\\d{3}$"));
    return reading.match(line).hasMatch();
}

// A station writes every line with its CR LF in one write, and acknowledges a record only once the
// line is on the disk: a file of its own whose last line has no end was cut by a crash in the middle of
// appending a record the instrument still holds, and will send again.
bool LooksLikeStationFile(const LineStore& lines, QByteArrayView bytes) {
    if (lines.Count() < 2 || lines.Line(0) != ResultsHeader) return false;
    // Every other line ends in CR LF, and no line end stands alone.
    const qsizetype ends = lines.Count() - 1;
    return bytes.count('\r') == ends && bytes.count('\n') == ends && bytes.count("\r\n") == ends;
}

// Beside `path`, a name that is not taken yet: "results.station-20261217-150512.txt".
QString SideFileName(const QString& path, const QString& kind) {
    const QFileInfo info(path);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    const QString base =
        info.dir().filePath(info.completeBaseName() + QLatin1Char('.') + kind + QLatin1Char('-') + stamp);
    QString name = base + suffix;
    for (int n = 2; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n)
        name = base + QLatin1Char('-') + QString::number(n) + suffix;
    return name;
}

// Writes a new file beside `path` holding `bytes`; its name, or empty when it could not be written.
QString WriteSideFile(const QString& path, const QString& kind, const QByteArray& bytes) {
    const QString name = SideFileName(path, kind);
    return ReplaceFileContents(name, bytes) == SaveOutcome::Saved ? name : QString();
}

enum class FileRead { Read, Missing, Failed };

// The whole file as it stands, if it is a regular file within the limits of a results file.
FileRead ReadWholeFile(const QString& path, QByteArray& bytes) {
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) return FileRead::Missing;
    if (!info.isFile() || info.isSymLink()) return FileRead::Failed;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > ResultsFileMaxBytes) return FileRead::Failed;
    bytes = file.read(ResultsFileMaxBytes + 1);
    return file.error() == QFileDevice::NoError && bytes.size() <= ResultsFileMaxBytes ? FileRead::Read
                                                                                       : FileRead::Failed;
}

// Every line of `ours` stands in `file`, in the same order; lines of the file's own may come between
// them (another program appending at the moment the station did).
bool HoldsAllLines(const LineStore& file, const LineStore& ours) {
    qsizetype next = 0;
    for (qsizetype i = 0; i < file.Count() && next < ours.Count(); ++i)
        if (file.LineBytes(i) == ours.LineBytes(next)) ++next;
    return next == ours.Count();
}

// The file changed behind the station's back (another program wrote, cut, replaced or removed it) and a
// record is to be stored. Nothing another program wrote is overwritten: what it added stays and the
// station goes on after it; readings of the station that the file no longer holds are kept in a file of
// their own beside it; a file changed after a start whose readings the new test replaces is kept beside
// it too. False when the file cannot be read or the side file cannot be written: the record then waits.
enum class Reconciled { Append, WriteWhole, Failed };
Reconciled ReconcileWithFile(LineListView* list, const QString& path, bool justCreated) {
    QByteArray bytes;
    // A file the lock has just made (empty) is no file of anybody's: the file was gone.
    const FileRead read = justCreated ? FileRead::Missing : ReadWholeFile(path, bytes);
    if (read == FileRead::Failed) return Reconciled::Failed;
    const LineStore& store = list->Store();
    const bool continues = ListContinuesFile(store, path);
    if (read == FileRead::Missing) {
        if (continues && disk.Known && CountReadings(store) > 0)
            Notice(
                QStringLiteral("  Файл результатов «%1» удалён другой программой. Станция создала его заново "
                               "со всеми показаниями списка.")
                    .arg(Shown(path)),
                QStringLiteral("Файл результатов «%1» удалён другой программой; создан заново со всеми "
                               "показаниями списка (%2)")
                    .arg(Shown(path))
                    .arg(CountReadings(store)));
        return Reconciled::WriteWhole;
    }
    LineStore file;
    file.SetFileText(QByteArray(bytes));
    if (!continues) {
        // The list was started anew (a start, a file chosen) and the file changed since: whatever it holds
        // now is kept beside it before the new test's readings replace it.
        if (CountReadings(file) > 0) {
            const QString kept = WriteSideFile(path, QStringLiteral("before-start"), bytes);
            if (kept.isEmpty()) return Reconciled::Failed;
            Notice(
                QStringLiteral("  Файл результатов «%1» изменён другой программой после начала испытания. "
                               "Его содержимое сохранено в файле «%2», новые показания записываются в «%1».")
                    .arg(Shown(path), Shown(kept)),
                QStringLiteral("Файл результатов «%1» изменён другой программой после начала испытания; его "
                               "содержимое сохранено в «%2»")
                    .arg(Shown(path), Shown(kept)));
        }
        return Reconciled::WriteWhole;
    }
    const qsizetype ours = store.Count();
    if (HoldsAllLines(file, store)) {
        // Lines another program added: they stay, the list shows them, and the station goes on after them.
        if (file.Count() > ours && !disk.ForeignLinesTold) {
            disk.ForeignLinesTold = true;
            Notice(
                QStringLiteral("  В файл результатов «%1» другая программа дописала строки. Они сохранены, "
                               "показания дописываются после них.")
                    .arg(Shown(path)),
                QStringLiteral("В файл результатов «%1» другая программа дописала строк: %2; они сохранены")
                    .arg(Shown(path))
                    .arg(file.Count() - ours));
        }
    } else if (CountReadings(store) > 0) {
        // Lines of the station's are gone or changed: the file stays as the other program left it, and
        // every reading the station took is kept in a file of its own.
        const QString kept = WriteSideFile(path, QStringLiteral("station"), store.FileBytes());
        if (kept.isEmpty()) return Reconciled::Failed;
        Notice(QStringLiteral("  Файл результатов «%1» изменён другой программой: в нём нет части показаний "
                              "станции. Файл оставлен как есть, новые показания дописываются в него; все "
                              "показания станции сохранены в файле «%2».")
                   .arg(Shown(path), Shown(kept)),
               QStringLiteral("Файл результатов «%1» изменён другой программой, в нём нет части показаний "
                              "станции; все показания станции (%3) сохранены в «%2»")
                   .arg(Shown(path), Shown(kept))
                   .arg(CountReadings(store)));
    }
    const QByteArray due = LineEndDue(bytes);
    bytes = QByteArray();
    list->SetStore(std::move(file));
    Remember(path, list->Store(), due);
    return disk.Known ? Reconciled::Append : Reconciled::Failed;
}

QString WaitingMessage(RecordWait reason) {
    switch (reason) {
    case RecordWait::NoFile:
        return ResultsNoFileMessage;
    case RecordWait::FileBusy:
        return ResultsFileBusyMessage(DevState.Files.SelfRezFileName);
    default:
        return ResultsSaveFailedMessage;
    }
}

// A record that could not be kept: the operator hears of it once, when the cause appears or changes,
// not again for every time the instrument sends the record anew. The message waits for the receive
// pass to end: the link goes on being answered while it is on screen.
void RecordMustWait(RecordWait reason) {
    if (DevState.Link.RecordWaitReason == reason) return;
    DevState.Link.RecordWaitReason = reason;
    ShowMessageLater(WaitingMessage(reason));
}

// The lock on `name`, taken when it is not held on the file at that name now.
FileLock::Result LockResultsFile(const QString& name) {
    if (resultsLock.Held() && resultsLock.Path() == name && resultsLock.AtPath())
        return FileLock::Result::Acquired;
    return resultsLock.Acquire(name);
}

} // namespace

QString ResultsFileBusyMessage(const QString& path) {
    return QStringLiteral(
               "  Файл результатов «%1» ведёт другая станция. Показания остаются в приборе; выберите "
               "другой файл или закройте ту станцию.")
        .arg(Shown(path));
}

void SetResultsNoticeHandler(ResultsNoticeHandler handler) {
    NoticeHandler() = std::move(handler);
}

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

bool WriteResultsBytes(const QString& path, const QByteArray& bytes) {
    // A file its owner made read-only is not replaced, whoever runs the station (the rename would
    // pass over the mark, and for root nothing else stops it).
    const QFileInfo existing(path);
    if (existing.exists() && !(existing.permissions() & QFileDevice::WriteOwner)) return false;
    FileLock* lock = resultsLock.Held() && resultsLock.Path() == path ? &resultsLock : nullptr;
    return ReplaceFileContents(path, bytes, lock) == SaveOutcome::Saved;
}

void KeepResultsLock() {
    if (resultsLock.Held() && resultsLock.Path() != DevState.Files.SelfRezFileName) resultsLock.Release();
}

void ReleaseResultsLock() {
    resultsLock.Release();
}

bool ResultsLockHeld() {
    return resultsLock.Held();
}

void ResetResultsList(LineListView* list) {
    list->Clear();
    list->Add(ResultsHeader);
    // The file will hold this new list: a record equal to the old list's last line is a new one.
    DevState.Link.LastStoredLine.clear();
}

bool SaveResultsFile(const LineListView* list) {
    const QString& name = DevState.Files.SelfRezFileName;
    if (name.isEmpty()) return true;
    if (LockResultsFile(name) == FileLock::Result::HeldByAnother) {
        disk.Known = false;
        const ReentryGuard shown(saveFailureShown);
        if (shown.Entered()) ShowMessage(ResultsFileBusyMessage(name));
        return false;
    }
    if (WriteResultsBytes(name, list->Store().FileBytes())) {
        Remember(name, list->Store());
        return true;
    }
    disk.Known = false;
    const ReentryGuard shown(saveFailureShown);
    if (shown.Entered()) ShowMessage(ResultsSaveFailedMessage);
    return false;
}

bool StoreRecordLine(LineListView* list, const QString& line) {
    const QString& name = DevState.Files.SelfRezFileName;
    if (name.isEmpty()) {
        RecordMustWait(RecordWait::NoFile);
        return false;
    }
    // After a failure the record comes again at the link's pace: it is tried again after a pause. A file
    // newly chosen is tried at once.
    static QElapsedTimer sinceFailure;
    static QString failedName;
    const bool failing = DevState.Link.RecordWaitReason == RecordWait::SaveFailed ||
                         DevState.Link.RecordWaitReason == RecordWait::FileBusy;
    if (failing && name == failedName && sinceFailure.isValid() &&
        sinceFailure.elapsed() < RecordRetryPauseMs)
        return false;
    const auto fail = [&](RecordWait reason) {
        disk.Known = false;
        sinceFailure.start();
        failedName = name;
        RecordMustWait(reason);
        return false;
    };

    const bool lockedBefore = resultsLock.Held() && resultsLock.Path() == name && resultsLock.AtPath();
    const FileLock::Result locked = LockResultsFile(name);
    if (locked == FileLock::Result::HeldByAnother) return fail(RecordWait::FileBusy);
    if (locked != FileLock::Result::Acquired) return fail(RecordWait::SaveFailed);
    bool justCreated = !lockedBefore && resultsLock.Created();

    // Appended to the file while it is what the station last left; written whole when the list was started
    // anew since (the operator agreed at the start to replace what the file held); anything else is
    // another program's doing, looked at before a byte is written. A file touched between the look and
    // the write is looked at once more.
    for (int look = 0; look < 2; ++look) {
        bool append = false;
        if (FileAsRemembered(name)) {
            append = ListContinuesFile(list->Store(), name);
        } else {
            const Reconciled reconciled = ReconcileWithFile(list, name, justCreated);
            justCreated = false;
            if (reconciled == Reconciled::Failed) return fail(RecordWait::SaveFailed);
            append = reconciled == Reconciled::Append;
        }
        // A list left empty (its file was missing at start-up) gets its header first, so the file is a
        // results file and the chart does not take the first reading for the header.
        LineStore added;
        if (list->Store().IsEmpty()) added.Add(ResultsHeader);
        added.Add(line);
        bool saved = false;
        if (append) {
            QByteArray bytes = added.FileBytes();
            bytes.prepend(disk.LineEndDue);
            const AppendResult result = AppendToSavedFile(name, bytes);
            if (result == AppendResult::Changed) {
                disk.Known = false;
                continue;
            }
            saved = result == AppendResult::Appended;
        } else {
            // The whole file anew, through a temporary: whatever stands there is replaced in one step.
            RemoveSaveLeftovers(name);
            saved = WriteResultsBytes(name, list->Store().FileBytes() + added.FileBytes());
        }
        // The list stays as the file is; the record stays in the instrument and comes again.
        if (!saved) return fail(RecordWait::SaveFailed);
        // An append that met another program's at the same moment leaves the file unknown: the next record
        // looks at it anew.
        const bool fileIsList = !append || disk.Known;
        for (qsizetype i = 0; i < added.Count(); ++i)
            list->Add(added.Line(i));
        if (fileIsList) Remember(name, list->Store());
        DevState.Link.RecordWaitReason = RecordWait::None;
        return true;
    }
    return fail(RecordWait::SaveFailed);
}

void SetStationOwnFiles(const QStringList& paths) {
    OwnFiles() = paths;
}

bool IsStationOwnFile(const QString& path) {
    for (const QString& own : OwnFiles())
        if (SameFile(path, own)) return true;
    return false;
}

QString OwnFileRefusedMessage(const QString& path) {
    return QStringLiteral("  Файл «%1» – служебный файл станции, он не может быть файлом результатов! "
                          "Выберите другой файл.")
        .arg(Shown(path));
}

void LoadResultsFile(LineListView* list) {
    const QString& name = DevState.Files.SelfRezFileName;
    if (name.isEmpty()) return;
    disk = DiskState{};
    if (IsStationOwnFile(name)) {
        // Not locked, not read, not cleaned of leftovers: it is not a results file. Records wait in the
        // instrument until the operator chooses one.
        const QString refused = name;
        DevState.Files.SelfRezFileName.clear();
        if (NoticeHandler())
            NoticeHandler()(QStringLiteral("Файл результатов «%1» не принят: это служебный файл станции")
                                .arg(Shown(refused)));
        ShowMessage(OwnFileRefusedMessage(refused));
        return;
    }
    const QFileInfo info(name);
    const bool missing = !info.exists() && !info.isSymLink();
    // The file is this station's from now on; another station that has it keeps it, and records here
    // wait until it lets go.
    const FileLock::Result locked = missing ? FileLock::Result::Unavailable : LockResultsFile(name);
    RemoveSaveLeftovers(name);
    if (missing) {
        // Nothing there to lose: the name stays, and the first record makes the file anew (or goes on after
        // whatever another program puts there meanwhile).
        disk.Path = name;
        disk.Revision = list->Store().Revision();
        disk.Lines = list->Store().Count();
        ShowMessage(ResultsLoadFailedMessage);
        return;
    }
    QByteArray bytes;
    LineStore lines;
    // Only a regular file: a pipe or a device named in the settings would block or never end. A link is
    // not taken either: the file the station writes is the one it loaded, not what a link names then.
    bool loaded = ReadWholeFile(name, bytes) == FileRead::Read;
    if (loaded) {
        // A file the station wrote is kept as it is read: the list shares its bytes.
        lines.SetFileText(QByteArray(bytes));
        loaded = lines.LongestLine() <= ResultsLineMaxChars;
    }
    if (!loaded) {
        // A file that is there but not in the list is not ours to overwrite: with the name kept, the
        // next record would replace all of it by a list that never held its lines. Records wait in
        // the instrument until the operator chooses a file.
        resultsLock.Release();
        DevState.Files.SelfRezFileName.clear();
        ShowMessage(ResultsLoadFailedMessage);
        return;
    }
    if (!EndsWithLineEnd(bytes) && LooksLikeStationFile(lines, bytes) &&
        !IsWholeReadingLine(lines.LastLine()) && locked == FileLock::Result::Acquired) {
        // A line cut short (a crash in the middle of appending a record the instrument still holds) is not a
        // reading: its bytes go to a file of their own, and the file is cut back to its whole lines. A whole
        // reading without its line end stays; the next line written gives it one.
        const qsizetype whole = bytes.lastIndexOf('\n') + 1;
        const QString kept = WriteSideFile(name, QStringLiteral("cut"), bytes.mid(whole));
        if (!kept.isEmpty() && TruncateFile(name, whole)) {
            bytes.truncate(whole);
            lines.SetFileText(QByteArray(bytes));
            if (NoticeHandler())
                NoticeHandler()(
                    QStringLiteral("В конце файла результатов была неполная строка (запись, прерванная "
                                   "сбоем); её байты перенесены в «%1»")
                        .arg(Shown(kept)));
        } else {
            // A full disk or a folder that takes no file: the bytes stay where they are, a line of their own
            // once the next line is written, and the operator knows why the file holds them.
            if (!kept.isEmpty()) QFile::remove(kept);
            Notice(QStringLiteral("  В конце файла результатов неполная строка (запись, прерванная сбоем). "
                                  "Перенести её в отдельный файл не удалось, она оставлена в файле."),
                   QStringLiteral("В конце файла результатов «%1» неполная строка; перенести её в отдельный "
                                  "файл не удалось, она оставлена в файле")
                       .arg(Shown(name)));
        }
    }
    const QByteArray due = LineEndDue(bytes);
    bytes = QByteArray();
    list->SetStore(std::move(lines));
    Remember(name, list->Store(), due);
    if (locked == FileLock::Result::HeldByAnother) {
        disk.Known = false;
        DevState.Link.RecordWaitReason = RecordWait::FileBusy;
        ShowMessageLater(ResultsFileBusyMessage(name));
    }
    const LineStore& store = list->Store();
    DevState.Link.LastStoredLine = CountReadings(store) > 0 ? store.LastLine() : QString();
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
    const ReentryGuard choosing(choosingFile);
    if (!choosing.Entered()) return;

    SaveDialogSpec request;
    request.Title = QStringLiteral("Выбор файла для сохранения результатов");
    request.Filter = QStringLiteral("Текстовые (*.txt)|*.txt");
    request.DefaultExt = QStringLiteral("txt");
    request.Kind = QStringLiteral("results");
    std::optional<QString> chosen;
    const bool duringTest = DevState.Telemetry.TestRunning || DevState.Telemetry.DevMode == 5;
    bool keep = false;
    for (;;) {
        chosen = RunSaveDialog(dialogParent, request);
        if (!chosen) break;
        // The name goes to the settings file in code page 1251; a character it cannot hold would come
        // back as a different, wrong path at the next start.
        if (!Cp1251CanEncode(*chosen)) {
            ShowMessage(ResultsPathUnencodableMessage);
            return;
        }
        if (IsStationOwnFile(*chosen)) {
            ShowMessage(OwnFileRefusedMessage(*chosen));
            continue;
        }
        // A file another station writes is not taken: back to the choice.
        if (LockResultsFile(*chosen) == FileLock::Result::HeldByAnother) {
            ShowMessage(ResultsFileBusyMessage(*chosen));
            continue;
        }
        // A file that holds readings is emptied only when the operator says so; a no goes back to the
        // choice. During a test nothing is emptied: the readings that wait go on after those in the file
        // (the test's own file chosen again after a restart, typically).
        const qsizetype readings = CountReadingsInFile(*chosen);
        if (readings == 0) break;
        if (duringTest ? AskQuestion(ContinueResultsQuestion(*chosen, readings))
                       : AskQuestion(ReplaceResultsQuestion(*chosen, readings))) {
            keep = duringTest;
            break;
        }
    }
    DevState.Files.SelfRezFileName = chosen.value_or(QString());
    KeepResultsLock();
    if (DevState.Files.SelfRezFileName.isEmpty()) return;
    if (keep) {
        LoadResultsFile(list);
        return;
    }
    ResetResultsList(list);
    // Armed before the save: a failure box runs an event loop in which telemetry keeps arriving, and
    // an idle instrument would otherwise drop the name just chosen.
    DevState.Files.FileArmed = true;
    SaveResultsFile(list);
}

QString ReplaceResultsQuestion(const QString& path, qsizetype readings) {
    return QStringLiteral("  Файл «%1» уже содержит показания (%2). Заменить его содержимое новыми "
                          "результатами?")
        .arg(QFileInfo(path).fileName())
        .arg(readings);
}

QString ContinueResultsQuestion(const QString& path, qsizetype readings) {
    return QStringLiteral("  Файл «%1» уже содержит показания (%2). Дописать к ним показания идущего "
                          "испытания?")
        .arg(QFileInfo(path).fileName())
        .arg(readings);
}

QString StartOverResultsQuestion(qsizetype readings) {
    return QStringLiteral("  В файле результатов уже есть показания (%1). Новое испытание заменит их. "
                          "Начать испытание?")
        .arg(readings);
}

bool ConfirmTestStart(const LineListView* list) {
    if (DevState.Files.SelfRezFileName.isEmpty()) return true;
    const qsizetype readings = CountReadings(list->Store());
    return readings == 0 || AskQuestion(StartOverResultsQuestion(readings));
}
