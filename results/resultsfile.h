#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

class LineMemo;
class QWidget;

// Line 0 of the results list.
inline const QString ResultsHeader = QStringLiteral("Время,сут.   U,В");

inline const QString ResultsSaveFailedMessage =
    QStringLiteral("  Файл результатов саморазряда не удалось сохранить!");
inline const QString ResultsLoadFailedMessage =
    QStringLiteral("  Не удалось загрузить файл результатов саморазряда!");
inline const QString ResultsPathUnencodableMessage =
    QStringLiteral("  Путь к файлу содержит символы, которые нельзя сохранить в настройках. "
                   "Выберите другое имя файла или другую папку.");

// Limits of a file that LoadResultsFile takes. Filling the shown list costs some 0.3 s of processor
// time per megabyte, and wrapping one line on screen grows with the square of its length (over 1 s at
// 10^5 characters). Record lines have some 20 characters, so 10^5 records make about 2 MB; twice that
// still loads in about a second, and beyond it the window would freeze for seconds.
inline constexpr qint64 ResultsFileMaxBytes = 4 * 1024 * 1024;
inline constexpr qsizetype ResultsLineMaxChars = 8192;

// The file form of the list: every line followed by CR LF, in code page 1251, nothing else.
QByteArray ResultsFileBytes(const QStringList& lines);
// The same for lines[from...], added at the end of `bytes`.
void AppendResultsFileBytes(QByteArray& bytes, const QStringList& lines, qsizetype from);
// The lines of a results file as they stand: CR, LF and CR LF each end a line, and a last line
// without an end is still a line.
QStringList ResultsFileLines(QByteArrayView bytes);

// Writes the lines to `path` through a temporary file that replaces the old one only once it is
// complete, so a failed write leaves the old file as it was. A file its owner made read-only is left
// alone. False when anything failed.
bool WriteResultsFile(const QString& path, const QStringList& lines);
bool WriteResultsBytes(const QString& path, const QByteArray& bytes);

// The list operations on `MemoSelfRez`, by DevState.SelfRezFileName.
void ResetResultsList(LineMemo* memo);
// Nothing when no file is chosen. A failure is told once: while its box is open, further failures
// (records keep arriving in the box's event loop) are not shown again.
void SaveResultsFile(const LineMemo* memo);
// A file that cannot be read leaves the list as it was and the name set (the next save creates the
// file anew); a file over the limits above is refused and its name dropped, so that no record
// overwrites it.
void LoadResultsFile(LineMemo* memo);

// The operator's choice of the results file (the "Файл..." button). Returns at once when called
// again while its dialog is open.
void ChooseResultsFile(QWidget* dialogParent, LineMemo* memo);
