#pragma once

#include "link/instrumenttime.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// What the end-to-end tests prepare for the station and what they expect of it, worked out from the
// instrument's side (the simulator's object and EEPROM) and the file formats, not from station code.

namespace e2e {

// Settings.bin as an operator's earlier run left it: twelve lines in code page 1251, each ending CR LF.
struct StationSettings {
    QString Address;
    bool AutoConnect = true;
    int Range = 0; // "3В", "15В", "75В", "370В"
    QString EndVoltage = QStringLiteral("1");
    QString EndTime = QStringLiteral("1");
    int EndTimeUnit = 2; // "ч"
    QString ResultsFile;
};
QByteArray SettingsFileBytes(const StationSettings& settings);

// A program built beside the tests, named by the path the build gave it, as a child process can be
// started by it from any current folder. The build names Windows programs by their unix path under
// Wine ("/work/...", no drive letter): Windows takes that path on the current folder's drive, which is
// another drive once a test has moved into a temporary folder; it is the drive the tests run from.
QString ProgramPath(const QString& builtPath);

// Code page 1251 text, the encoding of both files.
QByteArray Cp1251Bytes(const QString& text);
QString FromCp1251(const QByteArray& bytes);

// "Время,сут.   U,В", line 0 of every results list.
QString ResultsHeaderText();
// A results file: every line in code page 1251 followed by CR LF.
QByteArray ResultsFileBytes(const QStringList& lines);
QByteArray ReadFileBytes(const QString& path);
bool WriteFileBytes(const QString& path, const QByteArray& bytes);
// The lines of a results file, cut at CR LF only; nullopt when any line ends otherwise.
std::optional<QStringList> CrLfLines(const QByteArray& bytes);

// The data lines of a results file, its header line first; nullopt when it is no well-formed results
// file. A last line without its CR LF (an append the station was killed in) is left out, and `cut`
// says whether there was one.
std::optional<QStringList> ResultsDataLines(QByteArray bytes, bool* cut = nullptr);
// How many that is, or -1.
qsizetype ResultsDataLineCount(const QString& path);

// The simulated test object and how the instrument reads it.
struct Discharge {
    double V0 = 2.2;
    double VInf = 1.2;
    double TauSeconds = 3600.0;
};
// The ADC reading of the object `seconds` after the start, with no noise, through `coefficient`.
std::uint16_t ReadingAt(const Discharge& object, double seconds, float coefficient);
// The voltage and time texts of a results line, with the station's decimal separator.
QString VoltsText(std::uint16_t reading, float coefficient);
QString DaysText(std::int64_t ticks);
// The lines of `count` records preloaded in the simulator: one per measurement period from clock 0,
// read without a divider.
QStringList PreloadedLines(int count, std::int64_t periodTicks, const Discharge& object);

// The lines of the records a simulator stored while it ran, from its event log (--verbose): time stamp
// and reading of each "record N stored" line, read without a divider.
QStringList StoredLinesFromLog(const QByteArray& log);

// Ticks of a measurement period given in seconds, as the simulator rounds it.
std::int64_t PeriodTicks(double seconds);

// The command frames that reached the simulator, in order (its --log-commands file).
using CommandBytes = std::array<std::uint8_t, 64>;
std::vector<CommandBytes> ReadCommandLog(const QString& path);
// The record index a command frame echoes (bytes 60..61).
std::uint16_t EchoedIndex(const CommandBytes& frame);

} // namespace e2e
