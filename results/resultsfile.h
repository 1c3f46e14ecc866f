#pragma once

#include "link/devicestate.h"
#include "platform/filelock.h"
#include "platform/nativefile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

class LineListView;
class LineStore;
class QWidget;

// Line 0 of the results list.
inline const QString ResultsHeader = QStringLiteral("Время,сут.   U,В");

inline const QString ResultsSaveFailedMessage =
    QStringLiteral("  Файл результатов саморазряда не удалось сохранить!");
inline const QString ResultsLoadFailedMessage =
    QStringLiteral("  Не удалось загрузить файл результатов саморазряда!");
inline const QString ResultsNoFileMessage =
    QStringLiteral("  Прибор передаёт показания, а файл результатов не выбран. Показания остаются в "
                   "приборе и будут приняты, как только будет выбран файл.");
inline const QString ResultsPathUnencodableMessage =
    QStringLiteral("  Путь к файлу содержит символы, которые нельзя сохранить в настройках. "
                   "Выберите другое имя файла или другую папку.");

// Limits of a file that ResultsFile::Load takes. Record lines have some 20 characters: 32 MiB hold some
// 1.6 million readings, three years at one a minute. A line longer than any the station writes is not
// a results file, and wrapping it on screen costs time that grows with the square of its length.
inline constexpr qint64 ResultsFileMaxBytes = qint64{32} * 1024 * 1024;
inline constexpr qsizetype ResultsLineMaxChars = 8192;

// The file form of the list: every line followed by CR LF, in code page 1251, nothing else.
QByteArray ResultsFileBytes(const QStringList& lines);
// The lines of a results file as they stand: CR, LF and CR LF each end a line, and a last line
// without an end is still a line.
QStringList ResultsFileLines(QByteArrayView bytes);

// Writes the bytes to `path` through a temporary file that replaces the old one only once it is
// complete, so a failed write leaves the old file as it was. A file its owner made read-only is left
// alone. With `lock` holding `path`, the lock moves to the new file. False when anything failed.
bool WriteResultsBytes(const QString& path, const QByteArray& bytes, FileLock* lock = nullptr);

QString ResultsFileBusyMessage(const QString& path);
QString OwnFileRefusedMessage(const QString& path);
QString ReplaceResultsQuestion(const QString& path, qsizetype readings);
// Asked when a file that holds readings is chosen while a test runs: its readings stay, the test's go on.
QString ContinueResultsQuestion(const QString& path, qsizetype readings);
QString StartOverResultsQuestion(qsizetype readings);

// The data lines of a results file's text: every non-empty line but a first one that is the header.
qsizetype CountReadings(const LineStore& lines);
// Readings in the file at `path`: its non-empty lines but a header; 0 when it is not a readable
// regular file.
qsizetype CountReadingsInFile(const QString& path);

// Resets the list to its header. The file will hold this new list: a record equal to the old list's
// last line is a new one (DevState.Link.LastStoredLine is cleared).
void ResetResultsList(LineListView* list);
// Before a start that would replace the readings the chosen file holds, the operator is asked.
bool ConfirmTestStart(const LineListView* list);

// Something the operator or the journal is to hear of the results file.
struct ResultsNotice {
    // Shown to the operator; empty when only the journal hears of it.
    QString Text;
    // One line for the event journal; empty when none.
    QString Journal;
    // Shown in a box at once, and the caller goes on once it is closed (a load or a save that failed,
    // a file refused in the choice); otherwise shown once the current event has been handled, so that
    // the record path answers the link while the box is on screen.
    bool Modal = false;
};
using ResultsNoticeSink = std::function<void(const ResultsNotice&)>;
// The text in a box as the notice asks (the journal line is the window's to write).
void ShowResultsNotice(const ResultsNotice& notice);

// The results file as this station last left it: written by it, or read by it and taken into the list
// line for line. While the file is still that (the same file, size and times) and the list has only
// grown since, a record's line is appended to it.
struct ResultsDiskState {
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

// What the station finds at the results file's path when a record is to be stored, against what it last
// wrote or read there; the last three are found once an append is done, or at load.
enum class FileSituation : std::uint8_t {
    // The same file, size and times as last left, and the list only grew since.
    Unchanged,
    // The list was started anew (a start, a file chosen) and the file is as the station left it, or
    // holds no readings.
    ListStartedAnew,
    // Nothing at the path, and no reading of the list is known to have been in a file there (none written
    // yet, or the list started anew since).
    Missing,
    // The file that held the station's readings was removed.
    Removed,
    // The list was started anew and the file changed since; it holds readings.
    ChangedAfterStart,
    // Every line of the list is in the file in order, and another program added lines.
    LinesAdded,
    // The file changed, and no reading of the station's is missing from it.
    NothingLost,
    // Lines of the station's list are gone from the file or changed, readings among them.
    ReadingsLost,
    // Something is there that cannot be read whole as a regular file.
    Unreadable,
    // The file changed again between the look and the append.
    ChangedWhileWriting,
    // The append met another program's at the same moment: the file holds more than the list.
    AppendedByAnother,
    // At load: the last line of a file the station wrote has no end and is no whole reading (a crash
    // in the middle of an append).
    LastLineCut,
};

// What the station does in a situation, in this order: a copy kept beside the file, the operator and
// the journal told, the list made the file's lines, the file written.
struct FileAction {
    enum class Keep : std::uint8_t { Nothing, FileAsFound, StationReadings, CutTail };
    enum class Write : std::uint8_t {
        // The record's line appended to the file as it stands.
        Append,
        // The list and the record written as the whole file anew.
        Whole,
        // The file looked at once more before anything is written.
        LookAgain,
        // The record is stored; the next one looks at the file anew.
        ForgetFile,
        // The file cut back to its whole lines (at load).
        CutBack,
        // Nothing written: the record waits in the instrument.
        Wait,
    };
    Keep KeepBeside = Keep::Nothing;
    // The side file's kind in its name, "<name>.<kind>-<time>.txt".
    const char* SideKind = "";
    // The operator and the journal hear of it (of another program's lines once for a file).
    bool Told = false;
    // The list takes the file's lines, and the station goes on after them.
    bool TakeFileLines = false;
    Write Then = Write::Wait;
};
const FileAction& ActionFor(FileSituation situation);

// What was found at the path, looked at no further than needed: the stamp first, the bytes only when
// it differs from the one remembered.
struct FileLook {
    // The same file, size and times as remembered in ResultsDiskState::Identity; nothing read.
    bool AsLeft = false;
    enum class Found : std::uint8_t { Read, Missing, Unreadable };
    Found What = Found::Missing;
    // The file's lines, when read.
    const LineStore* Lines = nullptr;
};
// Which situation the file is in, from what the station remembers, the list and the look alone.
FileSituation ClassifyFile(const ResultsDiskState& last, const QString& path, const LineStore& list,
                           const FileLook& now);

// The one results file this station writes, by DevState.Files.SelfRezFileName, and the list it shows.
//
// The file is locked for as long as it is chosen, so that one station alone writes it (two stations in
// different folders may name the same file). A station that cannot take the lock refuses the file: its
// records wait in the instrument (RecordWait::FileBusy) until the other lets go.
//
// Whatever another program does to the file is never overwritten: lines it added stay and the list takes
// them; when readings of the station are no longer in it, the file is left as it stands and the station's
// own readings are written to a file beside it ("<name>.station-<time>.txt"); a file that changed after a
// start, whose readings the new test was to replace, is kept beside it ("<name>.before-start-<time>.txt")
// before the new list takes its place. Each time the operator is told and the journal names the file.
class ResultsFile {
public:
    // Notices go to `sink`; without one they are shown (ShowResultsNotice) and the journal hears nothing.
    explicit ResultsFile(ResultsNoticeSink sink = {});
    ResultsFile(const ResultsFile&) = delete;
    ResultsFile& operator=(const ResultsFile&) = delete;

    void SetNoticeSink(ResultsNoticeSink sink);

    // The station's own files (its settings, options, state file, journal): each of them is rewritten
    // whole by the station from time to time, so a results file that is one of them, by name or reached
    // through a link or another path, would lose acknowledged readings. Such a name is refused when chosen
    // and at load. The window gives the list once it knows its working folder.
    void SetStationOwnFiles(const QStringList& paths);
    bool IsStationOwnFile(const QString& path) const;

    // A missing file leaves the list as it was and the name set (the first record creates the file); a
    // file that is there but cannot be loaded whole (no access, not a regular file, over the limits
    // above) is refused and its name dropped, so that no record overwrites it. A last line cut short by a
    // crash (no line end, not a whole reading) is not a reading: its bytes are moved into a file beside
    // ("<name>.cut-<time>.txt") and the journal names it; a whole reading without its line end stays.
    void Load(LineListView* list);
    // Writes the whole list; true when no file is chosen. A failure is told once: while its box is open,
    // further failures (records keep arriving in the box's event loop) are not shown again.
    bool Save(const LineListView* list);
    // A new record's line, added to the list only once the results file holds it, flushed to the disk.
    // False when no file is chosen, another station holds it or the save failed: the list and the file
    // stay as they were, and DevState.Link.RecordWaitReason says why. The operator is told when that
    // cause appears, not at every retry, and without waiting for a click: the link is answered while the
    // message is on screen.
    bool StoreRecordLine(LineListView* list, const QString& line);
    // After a failed save the record comes again at the link's pace, many times a second; the save is
    // tried again only after this pause (milliseconds; tests shorten it).
    void SetRecordRetryPause(int ms) { retryPauseMs_ = ms; }

    // The operator's choice of the results file (the "Файл..." button). A file that already holds
    // readings is taken only when the operator confirms; a no returns to the dialog. With no test running
    // the file is emptied for the next test; while one runs (readings waiting for a file) it is loaded as
    // at start-up and the readings go on after its own. Returns at once when called again while its
    // dialog is open.
    void Choose(QWidget* dialogParent, LineListView* list);

    // Lets go of the lock once DevState.Files.SelfRezFileName no longer names its file (a stop, an
    // instrument that holds no more records); the window calls it with each status refresh.
    void KeepLock();
    bool LockHeld() const { return lock_.Held(); }
    // The window is closing: the file is let go.
    void ReleaseLock() { lock_.Release(); }

private:
    enum class Appended : std::uint8_t { Alone, WithAnother, Changed, Failed };

    FileLock::Result Lock(const QString& name);
    bool WriteWhole(const QString& path, const QByteArray& bytes);
    void Tell(const ResultsNotice& notice) const;
    void Remember(const QString& path, const LineStore& store, const QByteArray& lineEndDue = {});
    // The next record looks at the file anew, whatever it is then.
    void ForgetFile() { disk_.Known = false; }
    bool FileAsRemembered(const QString& path) const;
    Appended AppendToFile(const QString& path, QByteArrayView bytes);
    // The look at the file and its situation; `bytes` and `file` hold what was read.
    FileSituation LookAtFile(LineListView* list, const QString& path, bool& justCreated, QByteArray& bytes,
                             LineStore& file);
    bool PrepareWrite(FileSituation situation, LineListView* list, const QString& path, QByteArray& bytes,
                      LineStore& file);
    std::optional<FileSituation> WriteRecord(FileSituation situation, const QString& name,
                                             const LineStore& list, const LineStore& added);
    void CutLastLine(const QString& name, QByteArray& bytes, LineStore& lines);
    void RecordMustWait(RecordWait reason);

    ResultsNoticeSink sink_;
    ResultsDiskState disk_;
    // Held for as long as the file is chosen: a second station naming the same file (from another folder)
    // cannot write it, and no two writers mix their lines.
    FileLock lock_;
    QStringList ownFiles_;
    // Set while a box opened by this object is on screen: its event loop keeps delivering timer events, so
    // the button can run again before the box is closed.
    bool failureShown_ = false;
    bool choosing_ = false;
    // After a failure the record comes again at the link's pace: it is tried again after a pause.
    QElapsedTimer sinceFailure_;
    QString failedName_;
    int retryPauseMs_ = 1000;
};
