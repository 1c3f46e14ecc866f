#include "results/resultsfile.h"

#include "platform/linelistview.h"
#include "platform/messagebox.h"
#include "platform/reentryguard.h"
#include "platform/savefile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <iterator>
#include <optional>

namespace {

QString Shown(const QString& path) {
    return QDir::toNativeSeparators(path);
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

// The list of this revision continues the file at `path` as the station last wrote or read it.
bool ListContinuesFile(const ResultsDiskState& disk, const LineStore& store, const QString& path) {
    return disk.Path == path && disk.Revision == store.Revision() && disk.Lines <= store.Count();
}

bool EndsWithLineEnd(QByteArrayView bytes) {
    return bytes.isEmpty() || bytes.back() == '\n' || bytes.back() == '\r';
}

QByteArray LineEndDue(QByteArrayView bytes) {
    if (bytes.isEmpty() || bytes.back() == '\n') return {};
    return bytes.back() == '\r' ? QByteArray("\n") : QByteArray("\r\n");
}

// How many digits 0 to 9 stand in `line` from `at` on.
qsizetype DigitsAt(const QString& line, qsizetype at) {
    qsizetype n = 0;
    while (at + n < line.size() && line[at + n] >= u'0' && line[at + n] <= u'9')
        ++n;
    return n;
}

// Where a number of digits, a point or a comma and exactly `decimals` digits that begins at `at` ends;
// -1 when there is none.
qsizetype NumberEnd(const QString& line, qsizetype at, qsizetype decimals) {
    const qsizetype whole = DigitsAt(line, at);
    if (whole == 0 || at + whole >= line.size()) return -1;
    const QChar mark = line[at + whole];
    if (mark != u'.' && mark != u',') return -1;
    const qsizetype fraction = at + whole + 1;
    return DigitsAt(line, fraction) == decimals ? fraction + decimals : -1;
}

// A line as the station writes a reading: days with 8 decimals, one blank, volts with 3 decimals.
bool IsWholeReadingLine(const QString& line) {
    const qsizetype days = NumberEnd(line, 0, 8);
    if (days < 0 || days >= line.size() || line[days] != u' ') return false;
    return NumberEnd(line, days + 1, 3) == line.size();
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
QString WriteSideFile(const QString& path, const char* kind, const QByteArray& bytes) {
    const QString name = SideFileName(path, QString::fromLatin1(kind));
    return ReplaceFileContents(name, bytes) == SaveOutcome::Saved ? name : QString();
}

// The whole file as it stands, if it is a regular file within the limits of a results file.
FileLook::Found ReadWholeFile(const QString& path, QByteArray& bytes) {
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) return FileLook::Found::Missing;
    if (!info.isFile() || info.isSymLink()) return FileLook::Found::Unreadable;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > ResultsFileMaxBytes)
        return FileLook::Found::Unreadable;
    bytes = file.read(ResultsFileMaxBytes + 1);
    return file.error() == QFileDevice::NoError && bytes.size() <= ResultsFileMaxBytes
               ? FileLook::Found::Read
               : FileLook::Found::Unreadable;
}

// The file whole into `lines`, if it is a regular file within the limits of a results file. Only a regular
// file: a pipe or a device named in the settings would block or never end. A link is not taken either: the
// file the station writes is the one it loaded, not what a link names then.
bool ReadResultsText(const QString& path, QByteArray& bytes, LineStore& lines) {
    if (ReadWholeFile(path, bytes) != FileLook::Found::Read) return false;
    // A file the station wrote is kept as it is read: the list shares its bytes.
    lines.SetFileText(QByteArray(bytes));
    return lines.LongestLine() <= ResultsLineMaxChars;
}

// Every line of `ours` stands in `file`, in the same order; lines of the file's own may come between
// them (another program appending at the moment the station did).
bool HoldsAllLines(const LineStore& file, const LineStore& ours) {
    qsizetype next = 0;
    for (qsizetype i = 0; i < file.Count() && next < ours.Count(); ++i)
        if (file.LineBytes(i) == ours.LineBytes(next)) ++next;
    return next == ours.Count();
}

// What the operator and the journal are told of a situation; `kept` names the file beside, `count` the
// readings or lines it is about.
ResultsNotice NoticeOf(FileSituation situation, const QString& path, const QString& kept, qsizetype count) {
    switch (situation) {
    case FileSituation::Removed:
        return {QStringLiteral("  Файл результатов «%1» удалён другой программой. Станция создала его заново "
                               "со всеми показаниями списка.")
                    .arg(Shown(path)),
                QStringLiteral("Файл результатов «%1» удалён другой программой; создан заново со всеми "
                               "показаниями списка (%2)")
                    .arg(Shown(path))
                    .arg(count)};
    case FileSituation::ChangedAfterStart:
        return {QStringLiteral("  Файл результатов «%1» изменён другой программой после начала испытания. "
                               "Его содержимое сохранено в файле «%2», новые показания записываются в «%1».")
                    .arg(Shown(path), Shown(kept)),
                QStringLiteral("Файл результатов «%1» изменён другой программой после начала испытания; его "
                               "содержимое сохранено в «%2»")
                    .arg(Shown(path), Shown(kept))};
    case FileSituation::LinesAdded:
        return {QStringLiteral("  В файл результатов «%1» другая программа дописала строки. Они сохранены, "
                               "показания дописываются после них.")
                    .arg(Shown(path)),
                QStringLiteral("В файл результатов «%1» другая программа дописала строк: %2; они сохранены")
                    .arg(Shown(path))
                    .arg(count)};
    case FileSituation::ReadingsLost:
        return {QStringLiteral("  Файл результатов «%1» изменён другой программой: в нём нет части показаний "
                               "станции. Файл оставлен как есть, новые показания дописываются в него; все "
                               "показания станции сохранены в файле «%2».")
                    .arg(Shown(path), Shown(kept)),
                QStringLiteral("Файл результатов «%1» изменён другой программой, в нём нет части показаний "
                               "станции; все показания станции (%3) сохранены в «%2»")
                    .arg(Shown(path), Shown(kept))
                    .arg(count)};
    case FileSituation::LastLineCut:
        // The cut bytes moved beside: the journal alone names the file.
        if (!kept.isEmpty())
            return {QString(), QStringLiteral("В конце файла результатов была неполная строка (запись, "
                                              "прерванная сбоем); её байты перенесены в «%1»")
                                   .arg(Shown(kept))};
        // A full disk or a folder that takes no file: the bytes stay where they are, a line of their own
        // once the next line is written, and the operator knows why the file holds them.
        return {QStringLiteral("  В конце файла результатов неполная строка (запись, прерванная сбоем). "
                               "Перенести её в отдельный файл не удалось, она оставлена в файле."),
                QStringLiteral("В конце файла результатов «%1» неполная строка; перенести её в отдельный "
                               "файл не удалось, она оставлена в файле")
                    .arg(Shown(path))};
    default:
        return {};
    }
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

using Keep = FileAction::Keep;
using Write = FileAction::Write;

// The one table of what is done in each situation, in the order of FileSituation.
constexpr FileAction Actions[] = {
    /* Unchanged */ {Keep::Nothing, "", false, false, Write::Append},
    /* ListStartedAnew */ {Keep::Nothing, "", false, false, Write::Whole},
    /* Missing */ {Keep::Nothing, "", false, false, Write::Whole},
    /* Removed */ {Keep::Nothing, "", true, false, Write::Whole},
    /* ChangedAfterStart */ {Keep::FileAsFound, "before-start", true, false, Write::Whole},
    /* LinesAdded */ {Keep::Nothing, "", true, true, Write::Append},
    /* NothingLost */ {Keep::Nothing, "", false, true, Write::Append},
    /* ReadingsLost */ {Keep::StationReadings, "station", true, true, Write::Append},
    /* Unreadable */ {Keep::Nothing, "", false, false, Write::Wait},
    /* ChangedWhileWriting */ {Keep::Nothing, "", false, false, Write::LookAgain},
    /* AppendedByAnother */ {Keep::Nothing, "", false, false, Write::ForgetFile},
    /* LastLineCut */ {Keep::CutTail, "cut", true, false, Write::CutBack},
};
static_assert(std::size(Actions) == std::size_t(FileSituation::LastLineCut) + 1);

} // namespace

QString ResultsFileBusyMessage(const QString& path) {
    return QStringLiteral(
               "  Файл результатов «%1» ведёт другая станция. Показания остаются в приборе; выберите "
               "другой файл или закройте ту станцию.")
        .arg(Shown(path));
}

QString OwnFileRefusedMessage(const QString& path) {
    return QStringLiteral("  Файл «%1» – служебный файл станции, он не может быть файлом результатов! "
                          "Выберите другой файл.")
        .arg(Shown(path));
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

bool WriteResultsBytes(const QString& path, const QByteArray& bytes, FileLock* lock) {
    // A file its owner made read-only is not replaced, whoever runs the station (the rename would
    // pass over the mark, and for root nothing else stops it).
    const QFileInfo existing(path);
    if (existing.exists() && !(existing.permissions() & QFileDevice::WriteOwner)) return false;
    if (lock && !(lock->Held() && lock->Path() == path)) lock = nullptr;
    return ReplaceFileContents(path, bytes, lock) == SaveOutcome::Saved;
}

qsizetype CountReadings(const LineStore& lines) {
    qsizetype count = 0;
    for (qsizetype i = 0; i < lines.Count(); ++i) {
        const QByteArrayView line = lines.LineBytes(i);
        if (!line.isEmpty() && !(i == 0 && lines.Line(0) == ResultsHeader)) ++count;
    }
    return count;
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

void ResetResultsList(LineListView* list) {
    list->Clear();
    list->Add(ResultsHeader);
    DevState.Link.LastStoredLine.clear();
}

void ShowResultsNotice(const ResultsNotice& notice) {
    if (notice.Text.isEmpty()) return;
    if (notice.Modal)
        ShowMessage(notice.Text);
    else
        ShowMessageLater(notice.Text);
}

const FileAction& ActionFor(FileSituation situation) {
    return Actions[std::size_t(situation)];
}

FileSituation ClassifyFile(const ResultsDiskState& last, const QString& path, const LineStore& list,
                           const FileLook& now) {
    const bool continues = ListContinuesFile(last, list, path);
    if (now.AsLeft) return continues ? FileSituation::Unchanged : FileSituation::ListStartedAnew;
    switch (now.What) {
    case FileLook::Found::Unreadable:
        return FileSituation::Unreadable;
    case FileLook::Found::Missing:
        return continues && last.Known && CountReadings(list) > 0 ? FileSituation::Removed
                                                                  : FileSituation::Missing;
    case FileLook::Found::Read:
        break;
    }
    const LineStore& file = *now.Lines;
    if (!continues)
        return CountReadings(file) > 0 ? FileSituation::ChangedAfterStart : FileSituation::ListStartedAnew;
    if (HoldsAllLines(file, list))
        return file.Count() > list.Count() ? FileSituation::LinesAdded : FileSituation::NothingLost;
    return CountReadings(list) > 0 ? FileSituation::ReadingsLost : FileSituation::NothingLost;
}

ResultsFile::ResultsFile(ResultsNoticeSink sink) : sink_(std::move(sink)) {}

void ResultsFile::SetNoticeSink(ResultsNoticeSink sink) {
    sink_ = std::move(sink);
}

void ResultsFile::Tell(const ResultsNotice& notice) const {
    if (sink_)
        sink_(notice);
    else
        ShowResultsNotice(notice);
}

void ResultsFile::SetStationOwnFiles(const QStringList& paths) {
    ownFiles_ = paths;
}

bool ResultsFile::IsStationOwnFile(const QString& path) const {
    for (const QString& own : ownFiles_)
        if (SameFile(path, own)) return true;
    return false;
}

void ResultsFile::Remember(const QString& path, const LineStore& store, const QByteArray& lineEndDue) {
    if (disk_.Path != path) disk_.ForeignLinesTold = false;
    disk_.Path = path;
    disk_.Revision = store.Revision();
    disk_.Lines = store.Count();
    const std::optional<FileStamp> stamp = StampOfPath(path);
    disk_.Known = stamp && stamp->Regular;
    disk_.Identity = stamp.value_or(FileStamp{});
    disk_.LineEndDue = lineEndDue;
}

// The file at `path` is, untouched, the one the station last wrote or read.
bool ResultsFile::FileAsRemembered(const QString& path) const {
    if (!disk_.Known || disk_.Path != path) return false;
    const std::optional<FileStamp> stamp = StampOfPath(path);
    return stamp && *stamp == disk_.Identity;
}

// The lock on `name`, taken when it is not held on the file at that name now.
FileLock::Result ResultsFile::Lock(const QString& name) {
    if (lock_.Held() && lock_.Path() == name && lock_.AtPath()) return FileLock::Result::Acquired;
    return lock_.Acquire(name);
}

bool ResultsFile::WriteWhole(const QString& path, const QByteArray& bytes) {
    return WriteResultsBytes(path, bytes, &lock_);
}

void ResultsFile::KeepLock() {
    if (lock_.Held() && lock_.Path() != DevState.Files.SelfRezFileName) lock_.Release();
}

// Appends the bytes to the file as last left and flushes them to the disk. Whatever goes wrong, the file
// is cut back to its old length, so it never keeps a part of a line. Changed: the file is not what the
// station last left (another program touched it), and nothing was written. WithAnother: another program
// appended at the same moment, before or after these bytes.
ResultsFile::Appended ResultsFile::AppendToFile(const QString& path, QByteArrayView bytes) {
    AppendingFile file;
    if (!file.Open(path, false)) return file.Gone() ? Appended::Changed : Appended::Failed;
    const std::optional<FileStamp> stamp = file.Stamp();
    if (!stamp || !stamp->Regular || !file.OwnerMayWrite()) return Appended::Failed;
    if (!(*stamp == disk_.Identity)) return Appended::Changed;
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
    const std::optional<FileStamp> after = ok ? file.Stamp() : std::nullopt;
    const bool alone = after && after->Size == oldSize + bytes.size();
    file.Close();
    if (!ok) return Appended::Failed;
    return alone ? Appended::Alone : Appended::WithAnother;
}

// The file is read only when its stamp is not the one remembered; a file the lock has just made (empty)
// is no file of anybody's: the file was gone.
FileSituation ResultsFile::LookAtFile(LineListView* list, const QString& path, bool& justCreated,
                                      QByteArray& bytes, LineStore& file) {
    FileLook look;
    look.AsLeft = FileAsRemembered(path);
    if (!look.AsLeft) {
        look.What = justCreated ? FileLook::Found::Missing : ReadWholeFile(path, bytes);
        justCreated = false;
        if (look.What == FileLook::Found::Read) {
            file.SetFileText(QByteArray(bytes));
            look.Lines = &file;
        }
    }
    return ClassifyFile(disk_, path, list->Store(), look);
}

// The steps of the situation's action before the record is written: the copy beside, the notice, the
// list made the file's lines. False when the copy cannot be written or the file taken is gone: the
// record then waits.
bool ResultsFile::PrepareWrite(FileSituation situation, LineListView* list, const QString& path,
                               QByteArray& bytes, LineStore& file) {
    const FileAction& action = ActionFor(situation);
    const LineStore& store = list->Store();
    QString kept;
    if (action.KeepBeside == Keep::FileAsFound) kept = WriteSideFile(path, action.SideKind, bytes);
    if (action.KeepBeside == Keep::StationReadings)
        kept = WriteSideFile(path, action.SideKind, store.FileBytes());
    if (action.KeepBeside != Keep::Nothing && kept.isEmpty()) return false;
    if (action.Told && !(situation == FileSituation::LinesAdded && disk_.ForeignLinesTold)) {
        if (situation == FileSituation::LinesAdded) disk_.ForeignLinesTold = true;
        const qsizetype count =
            situation == FileSituation::LinesAdded ? file.Count() - store.Count() : CountReadings(store);
        Tell(NoticeOf(situation, path, kept, count));
    }
    if (!action.TakeFileLines) return true;
    const QByteArray due = LineEndDue(bytes);
    bytes = QByteArray();
    list->SetStore(std::move(file));
    Remember(path, list->Store(), due);
    return disk_.Known;
}

// A record that could not be kept: the operator hears of it once, when the cause appears or changes,
// not again for every time the instrument sends the record anew. The message waits for the receive
// pass to end: the link goes on being answered while it is on screen.
void ResultsFile::RecordMustWait(RecordWait reason) {
    if (DevState.Link.RecordWaitReason == reason) return;
    DevState.Link.RecordWaitReason = reason;
    Tell({WaitingMessage(reason), QString(), false});
}

bool ResultsFile::StoreRecordLine(LineListView* list, const QString& line) {
    const QString& name = DevState.Files.SelfRezFileName;
    if (name.isEmpty()) {
        RecordMustWait(RecordWait::NoFile);
        return false;
    }
    // After a failure the record comes again at the link's pace: it is tried again after a pause. A file
    // newly chosen is tried at once.
    const bool failing = DevState.Link.RecordWaitReason == RecordWait::SaveFailed ||
                         DevState.Link.RecordWaitReason == RecordWait::FileBusy;
    if (failing && name == failedName_ && sinceFailure_.isValid() && sinceFailure_.elapsed() < retryPauseMs_)
        return false;
    const auto fail = [&](RecordWait reason) {
        ForgetFile();
        sinceFailure_.start();
        failedName_ = name;
        RecordMustWait(reason);
        return false;
    };

    const bool lockedBefore = lock_.Held() && lock_.Path() == name && lock_.AtPath();
    const FileLock::Result locked = Lock(name);
    if (locked == FileLock::Result::HeldByAnother) return fail(RecordWait::FileBusy);
    if (locked != FileLock::Result::Acquired) return fail(RecordWait::SaveFailed);
    bool justCreated = !lockedBefore && lock_.Created();

    // Nothing another program wrote is overwritten: whatever the file is now is looked at before a byte
    // is written, and a file touched between the look and the write is looked at once more.
    for (int look = 0; look < 2; ++look) {
        QByteArray bytes;
        LineStore file;
        const FileSituation situation = LookAtFile(list, name, justCreated, bytes, file);
        if (ActionFor(situation).Then == Write::Wait) return fail(RecordWait::SaveFailed);
        if (!PrepareWrite(situation, list, name, bytes, file)) return fail(RecordWait::SaveFailed);
        // A list left empty (its file was missing at start-up) gets its header first, so the file is a
        // results file and the chart does not take the first reading for the header.
        LineStore added;
        if (list->Store().IsEmpty()) added.Add(ResultsHeader);
        added.Add(line);
        // The list stays as the file is; the record stays in the instrument and comes again.
        const std::optional<FileSituation> written = WriteRecord(situation, name, list->Store(), added);
        if (!written) return fail(RecordWait::SaveFailed);
        const Write then = ActionFor(*written).Then;
        if (then == Write::LookAgain || then == Write::ForgetFile) ForgetFile();
        if (then == Write::LookAgain) continue;
        for (qsizetype i = 0; i < added.Count(); ++i)
            list->Add(added.Line(i));
        if (then != Write::ForgetFile) Remember(name, list->Store());
        DevState.Link.RecordWaitReason = RecordWait::None;
        return true;
    }
    return fail(RecordWait::SaveFailed);
}

// Writes the record's lines as the situation's action says; the situation the file is in once written
// (another program's doing met on the way), none when the write failed.
std::optional<FileSituation> ResultsFile::WriteRecord(FileSituation situation, const QString& name,
                                                      const LineStore& list, const LineStore& added) {
    if (ActionFor(situation).Then != Write::Append) {
        // The whole file anew, through a temporary: whatever stands there is replaced in one step.
        RemoveSaveLeftovers(name);
        if (!WriteWhole(name, list.FileBytes() + added.FileBytes())) return std::nullopt;
        return situation;
    }
    QByteArray bytes = added.FileBytes();
    bytes.prepend(disk_.LineEndDue);
    switch (AppendToFile(name, bytes)) {
    case Appended::Alone:
        return situation;
    case Appended::WithAnother:
        return FileSituation::AppendedByAnother;
    case Appended::Changed:
        return FileSituation::ChangedWhileWriting;
    case Appended::Failed:
        break;
    }
    return std::nullopt;
}

bool ResultsFile::Save(const LineListView* list) {
    const QString& name = DevState.Files.SelfRezFileName;
    if (name.isEmpty()) return true;
    const bool busy = Lock(name) == FileLock::Result::HeldByAnother;
    if (!busy && WriteWhole(name, list->Store().FileBytes())) {
        Remember(name, list->Store());
        return true;
    }
    ForgetFile();
    const ReentryGuard shown(failureShown_);
    if (shown.Entered())
        Tell({busy ? ResultsFileBusyMessage(name) : ResultsSaveFailedMessage, QString(), true});
    return false;
}

// A line cut short (a crash in the middle of appending a record the instrument still holds) is not a
// reading: its bytes go to a file of their own, and the file is cut back to its whole lines. A whole
// reading without its line end stays; the next line written gives it one.
void ResultsFile::CutLastLine(const QString& name, QByteArray& bytes, LineStore& lines) {
    const FileAction& action = ActionFor(FileSituation::LastLineCut);
    const qsizetype whole = bytes.lastIndexOf('\n') + 1;
    QString kept = WriteSideFile(name, action.SideKind, bytes.mid(whole));
    if (!kept.isEmpty() && TruncateFile(name, whole)) {
        bytes.truncate(whole);
        lines.SetFileText(QByteArray(bytes));
    } else if (!kept.isEmpty()) {
        QFile::remove(kept);
        kept.clear();
    }
    Tell(NoticeOf(FileSituation::LastLineCut, name, kept, 0));
}

void ResultsFile::Load(LineListView* list) {
    QString& name = DevState.Files.SelfRezFileName;
    if (name.isEmpty()) return;
    disk_ = ResultsDiskState{};
    if (IsStationOwnFile(name)) {
        // Not locked, not read, not cleaned of leftovers: it is not a results file. Records wait in the
        // instrument until the operator chooses one.
        const QString refused = name;
        name.clear();
        Tell({OwnFileRefusedMessage(refused),
              QStringLiteral("Файл результатов «%1» не принят: это служебный файл станции")
                  .arg(Shown(refused)),
              true});
        return;
    }
    const QFileInfo info(name);
    const bool missing = !info.exists() && !info.isSymLink();
    // The file is this station's from now on; another station that has it keeps it, and records here
    // wait until it lets go.
    const FileLock::Result locked = missing ? FileLock::Result::Unavailable : Lock(name);
    RemoveSaveLeftovers(name);
    if (missing) {
        // Nothing there to lose: the name stays, and the first record makes the file anew (or goes on after
        // whatever another program puts there meanwhile).
        Remember(name, list->Store());
        Tell({ResultsLoadFailedMessage, QString(), true});
        return;
    }
    QByteArray bytes;
    LineStore lines;
    if (!ReadResultsText(name, bytes, lines)) {
        // A file that is there but not in the list is not ours to overwrite: with the name kept, the
        // next record would replace all of it by a list that never held its lines. Records wait in
        // the instrument until the operator chooses a file.
        lock_.Release();
        name.clear();
        Tell({ResultsLoadFailedMessage, QString(), true});
        return;
    }
    if (!EndsWithLineEnd(bytes) && LooksLikeStationFile(lines, bytes) &&
        !IsWholeReadingLine(lines.LastLine()) && locked == FileLock::Result::Acquired)
        CutLastLine(name, bytes, lines);
    const QByteArray due = LineEndDue(bytes);
    bytes = QByteArray();
    list->SetStore(std::move(lines));
    Remember(name, list->Store(), due);
    if (locked == FileLock::Result::HeldByAnother) {
        ForgetFile();
        DevState.Link.RecordWaitReason = RecordWait::FileBusy;
        Tell({ResultsFileBusyMessage(name), QString(), false});
    }
    const LineStore& store = list->Store();
    DevState.Link.LastStoredLine = CountReadings(store) > 0 ? store.LastLine() : QString();
}
