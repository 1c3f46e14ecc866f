#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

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
inline constexpr qint64 ResultsFileMaxBytes = 32 * 1024 * 1024;
inline constexpr qsizetype ResultsLineMaxChars = 8192;

// The file form of the list: every line followed by CR LF, in code page 1251, nothing else.
QByteArray ResultsFileBytes(const QStringList& lines);
// The lines of a results file as they stand: CR, LF and CR LF each end a line, and a last line
// without an end is still a line.
QStringList ResultsFileLines(QByteArrayView bytes);

// Writes the lines to `path` through a temporary file that replaces the old one only once it is
// complete, so a failed write leaves the old file as it was. A file its owner made read-only is left
// alone. False when anything failed.
bool WriteResultsFile(const QString& path, const QStringList& lines);
bool WriteResultsBytes(const QString& path, const QByteArray& bytes);

// The list operations on `MemoSelfRez`, by DevState.SelfRezFileName.
void ResetResultsList(LineListView* list);
// Writes the whole list; true when no file is chosen. A failure is told once: while its box is open,
// further failures (records keep arriving in the box's event loop) are not shown again.
bool SaveResultsFile(const LineListView* list);
// A new record's line, added to the list only once the results file holds it, flushed to the disk.
// False when no file is chosen or the save failed: the list and the file stay as they were, and
// DevState.RecordWait says why. The operator is told when that cause appears, not at every retry.
bool StoreRecordLine(LineListView* list, const QString& line);
// After a failed save the record comes again at the link's pace, many times a second; the save is
// tried again only after this pause (milliseconds; tests shorten it).
inline int RecordRetryPauseMs = 1000;
// A missing file leaves the list as it was and the name set (the first record creates the file); a
// file that is there but cannot be loaded whole (no access, not a regular file, over the limits
// above) is refused and its name dropped, so that no record overwrites it.
void LoadResultsFile(LineListView* list);

// The operator's choice of the results file (the "Файл..." button). A file that already holds
// readings is taken only when the operator confirms; a no returns to the dialog. Returns at once when
// called again while its dialog is open.
void ChooseResultsFile(QWidget* dialogParent, LineListView* list);
// Readings in the file at `path`: its non-empty lines but a header; 0 when it is not a readable
// regular file.
qsizetype CountReadingsInFile(const QString& path);
// Before a start that would replace the readings the chosen file holds, the operator is asked.
bool ConfirmTestStart(const LineListView* list);

QString ReplaceResultsQuestion(const QString& path, qsizetype readings);
QString StartOverResultsQuestion(qsizetype readings);
