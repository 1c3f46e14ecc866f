#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <functional>

class LineListView;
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

// Limits of a file that LoadResultsFile takes. Record lines have some 20 characters: 32 MiB hold some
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
// alone. False when anything failed.
bool WriteResultsBytes(const QString& path, const QByteArray& bytes);

// The results file is locked for as long as it is chosen, so that one station alone writes it (two
// stations in different folders may name the same file). A station that cannot take the lock refuses
// the file: its records wait in the instrument (RecordWait::FileBusy) until the other lets go.
QString ResultsFileBusyMessage(const QString& path);
// Lets go of the lock once DevState.Files.SelfRezFileName no longer names its file (a stop, an instrument
// that holds no more records); the window calls it with each status refresh.
void KeepResultsLock();
bool ResultsLockHeld();
// The window is closing: the file is let go.
void ReleaseResultsLock();

// What the station found another program had done to the results file, and what it did about it: one
// line for the event journal each time. The operator is shown a message as well, without stopping the
// record path.
using ResultsNoticeHandler = std::function<void(const QString& text)>;
void SetResultsNoticeHandler(ResultsNoticeHandler handler);

// The station's own files (its settings, options, state file, journal): each of them is rewritten whole
// by the station from time to time, so a results file that is one of them, by name or reached through a
// link or another path, would lose acknowledged readings. Such a name is refused when chosen and at load.
// The window gives the list once it knows its working folder.
void SetStationOwnFiles(const QStringList& paths);
bool IsStationOwnFile(const QString& path);
QString OwnFileRefusedMessage(const QString& path);

// The list operations on `MemoSelfRez`, by DevState.Files.SelfRezFileName.
void ResetResultsList(LineListView* list);
// Writes the whole list; true when no file is chosen. A failure is told once: while its box is open,
// further failures (records keep arriving in the box's event loop) are not shown again.
bool SaveResultsFile(const LineListView* list);
// A new record's line, added to the list only once the results file holds it, flushed to the disk.
// False when no file is chosen, another station holds it or the save failed: the list and the file stay
// as they were, and DevState.RecordWait says why. The operator is told when that cause appears, not at
// every retry, and without waiting for a click: the link is answered while the message is on screen.
//
// The file is appended to while it is exactly what the station last wrote or read. Whatever another
// program did to it meanwhile is never overwritten: lines it added stay and the list takes them; when
// readings of the station are no longer in it, the file is left as it stands and the station's own
// readings are written to a file beside it ("<name>.station-<time>.txt"); a file that changed after a
// start, whose readings the new test was to replace, is kept beside it ("<name>.before-start-<time>.txt")
// before the new list takes its place. Each time the operator is told and the journal names the file.
bool StoreRecordLine(LineListView* list, const QString& line);
// After a failed save the record comes again at the link's pace, many times a second; the save is
// tried again only after this pause (milliseconds; tests shorten it).
inline int RecordRetryPauseMs = 1000;
// A missing file leaves the list as it was and the name set (the first record creates the file); a
// file that is there but cannot be loaded whole (no access, not a regular file, over the limits
// above) is refused and its name dropped, so that no record overwrites it. A last line cut short by a
// crash (no line end, not a whole reading) is not a reading: its bytes are moved into a file beside
// ("<name>.cut-<time>.txt") and the journal names it; a whole reading without its line end stays.
void LoadResultsFile(LineListView* list);

// The operator's choice of the results file (the "Файл..." button). A file that already holds
// readings is taken only when the operator confirms; a no returns to the dialog. With no test running
// the file is emptied for the next test; while one runs (readings waiting for a file) it is loaded as at
// start-up and the readings go on after its own. Returns at once when called again while its dialog is
// open.
void ChooseResultsFile(QWidget* dialogParent, LineListView* list);
// Readings in the file at `path`: its non-empty lines but a header; 0 when it is not a readable
// regular file.
qsizetype CountReadingsInFile(const QString& path);
// Before a start that would replace the readings the chosen file holds, the operator is asked.
bool ConfirmTestStart(const LineListView* list);

QString ReplaceResultsQuestion(const QString& path, qsizetype readings);
// Asked when a file that holds readings is chosen while a test runs: its readings stay, the test's go on.
QString ContinueResultsQuestion(const QString& path, qsizetype readings);
QString StartOverResultsQuestion(qsizetype readings);
