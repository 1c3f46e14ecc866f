#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <optional>

// The settings file without the window: its name, how its lines are cut, read, parsed, encoded and
// written. The window puts the values into its controls (tmf_settings.cpp).

inline constexpr int SettingsLineCount = 12;

// The file holds a few hundred bytes. What lies past this many bytes is never looked at, so a huge or
// binary file costs one short read, and no line long enough to stall the window reaches a control.
inline constexpr qsizetype SettingsReadLimit = 64 * 1024;

// The line numbers that hold text; all others hold integers.
inline constexpr int SettingsAddressLine = 0;
inline constexpr int SettingsEndVoltageLine = 3;
inline constexpr int SettingsEndTimeLine = 4;
inline constexpr int SettingsResultsFileLine = 10;
bool IsSettingsTextLine(int line);

// WorkDir, the platform's separator, "Settings.bin".
QString SettingsFilePath(const QString& workDir);

// Cuts code page 1251 text into lines at CR LF, LF or CR; the last line needs no line end. With
// `unfinished`, the bytes stop inside the file and the last line without a line end is dropped,
// since its rest was not read. At most `maxLines` lines.
QStringList SplitSettingsText(QByteArrayView bytes, bool unfinished, int maxLines);

// The first twelve lines of the file (fewer when it has fewer), or nullopt when it cannot be read:
// missing, not a plain file, no access, read error.
std::optional<QStringList> ReadSettingsLines(const QString& path);

// An integer line: a signed decimal integer of 32 bits and nothing else.
std::optional<int> ParseSettingsInt(QStringView line);

// The twelve values in the file's order, and how many lines from the first hold theirs: the count ends
// at the first line that is missing or, where an integer belongs, holds anything else. Values from that
// line on are not the file's. Indices and colours are as written: whether an index names an item is
// the control's business.
struct SettingsValues {
    QString Address;
    bool AutoConnect = false;
    int URangeIndex = -1;
    QString EndVoltage;
    QString EndTime;
    int EndTimeUnitIndex = -1;
    bool ChartPoints = false;
    std::uint32_t ChartBackColor = 0;
    std::uint32_t ChartGridColor = 0;
    std::uint32_t ChartLineColor = 0;
    QString ResultsFile;
    int PageIndex = 0;
    int ValidLineCount = 0;
};
SettingsValues ParseSettingsLines(const QStringList& lines);

// A check mark as stored: "1" when set, "0" when clear.
QString CheckMarkText(bool checked);

// The bytes of the file: every line in code page 1251 followed by CR LF. A line that the code page
// cannot hold, or that holds a line end, would be read back as another value; such lines are listed
// in `unstorable` and `bytes` is then not to be written.
struct EncodedSettings {
    QByteArray bytes;
    QList<int> unstorable;
};
EncodedSettings EncodeSettingsLines(const QStringList& lines);

// Replaces the file with `bytes` so that a failed or interrupted write leaves the old file whole: a
// temporary file in the same folder takes its place only once written completely, with the old
// file's permissions. Where the folder takes no new files but the file itself is writable, the
// file is written in place, and a write that fails puts the old bytes back (only a crash in the
// middle of it can leave the file mixed). A file whose owner has no write permission is read-only
// and is never replaced, whoever runs the station. False on any failure.
bool WriteSettingsFile(const QString& path, const QByteArray& bytes);

// An unreadable settings file is kept under another name before defaults take its place, so that the
// operator's values can still be found: "Settings.bin.unreadable-20261217-150512" beside it. The new
// name, or nullopt when it is no plain file, its owner made it read-only, or it could not be renamed (a
// read-only folder, say).
std::optional<QString> SetSettingsFileAside(const QString& path);
// The line the open and read messages get when the file was kept.
QString SettingsKeptAsideText(const QString& keptPath);

// The operator's messages, each beginning with two blanks.
QString SettingsOpenFailedMessage();
QString SettingsReadFailedMessage();
QString SettingsWriteFailedMessage();
// The write message with the reason why nothing was written: the fields, by their captions, whose
// text the file cannot hold.
QString SettingsUnstorableMessage(const QList<int>& unstorableLines);
