/*
 * Builds the byte-exact files a station test starts from and the result lines it should end with,
 * and reads such files back. Result text goes to disk through Cp1251Bytes and returns through
 * FromCp1251, with lines joined and split at CR LF only. Expected lines start in ReadingAt, which
 * turns a discharge curve into an ADC reading, and are then worded by DaysText and VoltsText.
 * Lines taken from a simulator log pass through the same two formatters, so both kinds compare as
 * plain strings with what ResultsDataLines returns.
 */
#include "tests/e2e/e2edata.h"

#include "platform/cp1251.h"
#include "platform/numtext.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>

#include <cmath>

namespace e2e {

// With the tests in "Z:/work/tests", "/work/sim" becomes "Z:/work/sim". A path beginning with two
// slashes names a network share and is returned unchanged. The application object must exist
// first, since applicationDirPath depends on it.
QString ProgramPath(const QString& builtPath) {
    const QString ownFolder = QCoreApplication::applicationDirPath();
    const bool driveLess =
        builtPath.startsWith(QLatin1Char('/')) && !builtPath.startsWith(QLatin1String("//"));
    const bool onADrive = ownFolder.size() > 2 && ownFolder.at(1) == QLatin1Char(':');
    return driveLess && onADrive ? ownFolder.left(2) + builtPath : builtPath;
}

// Qt's own codec where it has one, so that the files are checked against an encoder other than the
// station's. A Qt without ICU (the Windows build) names no code pages and would encode every text as
// nothing: there the platform's table serves, which platform_text compares with the codec where both exist.
QByteArray Cp1251Bytes(const QString& text) {
    QStringEncoder encoder("windows-1251");
    if (!encoder.isValid()) return EncodeCp1251(text);
    QByteArray bytes = encoder.encode(text);
    return bytes;
}

QString FromCp1251(const QByteArray& bytes) {
    QStringDecoder decoder("windows-1251");
    if (!decoder.isValid()) return DecodeCp1251(bytes);
    QString text = decoder.decode(bytes);
    return text;
}

QByteArray SettingsFileBytes(const StationSettings& s) {
    // The lines carry no names, so position alone identifies a value; an empty ResultsFile still
    // takes up its line.
    const QStringList lines{s.Address,
                            s.AutoConnect ? QStringLiteral("1") : QStringLiteral("0"),
                            QString::number(s.Range),
                            s.EndVoltage,
                            s.EndTime,
                            QString::number(s.EndTimeUnit),
                            QStringLiteral("0"),
                            QStringLiteral("0"),
                            QStringLiteral("8421504"),
                            QStringLiteral("65280"),
                            s.ResultsFile,
                            QStringLiteral("0")};
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += Cp1251Bytes(line) + "\r\n";
    return bytes;
}

QString ResultsHeaderText() {
    return QStringLiteral("Время,сут.   U,В");
}

QByteArray ResultsFileBytes(const QStringList& lines) {
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += Cp1251Bytes(line) + "\r\n";
    return bytes;
}

QByteArray ReadFileBytes(const QString& path) {
    QFile file(path);
    // A missing file reads as an empty one: ResultsDataLineCount turns that into -1,
    // ReadCommandLog into no frames.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

bool WriteFileBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A write may only reach QFile's buffer; the flush lets a full disk show up here as false.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() &&
           file.flush();
}

std::optional<QStringList> CrLfLines(const QByteArray& bytes) {
    // The loop relies on this check: with CR LF at the very end, indexOf finds a match from every
    // line start. Empty input passes and gives an empty list, not nullopt.
    if (!bytes.isEmpty() && !bytes.endsWith("\r\n")) return std::nullopt;
    QStringList lines;
    qsizetype from = 0;
    while (from < bytes.size()) {
        const qsizetype end = bytes.indexOf("\r\n", from);
        const QByteArray line = bytes.mid(from, end - from);
        // The piece ends at the nearest CR LF, so a CR or LF still inside it stands alone.
        if (line.contains('\r') || line.contains('\n')) return std::nullopt;
        lines << FromCp1251(line);
        from = end + 2;
    }
    return lines;
}

std::uint16_t ReadingAt(const Discharge& object, double seconds, float coefficient) {
    const double volts = object.VInf + (object.V0 - object.VInf) * std::exp(-seconds / object.TauSeconds);
    const double adc = std::round(volts * double(coefficient));
    // The negated comparison sends NaN to 0 as well. Both limits come before the cast, which is
    // undefined for a double outside the 16-bit range.
    if (!(adc > 0.0)) return 0;
    return adc >= 65535.0 ? 65535 : static_cast<std::uint16_t>(adc);
}

namespace {
QString WithStationSeparator(QString text) {
    return text.replace(QLatin1Char('.'), DecimalSeparator());
}
} // namespace

// Undoes the scaling of ReadingAt: 980 / 625 gives 1.568. QString::number writes a point whatever
// the locale, hence the replacement.
QString VoltsText(std::uint16_t reading, float coefficient) {
    return WithStationSeparator(QString::number(double(reading) / double(coefficient), 'f', 3));
}

// Eight decimals of a day resolve 0.864 ms.
QString DaysText(std::int64_t ticks) {
    return WithStationSeparator(QString::number(double(ticks) * TickSeconds / SecondsPerDay, 'f', 8));
}

std::optional<QStringList> ResultsDataLines(QByteArray bytes, bool* cut) {
    // Without any CR LF, lastIndexOf gives -1 and whole becomes 1; the single byte kept then fails
    // in CrLfLines, so the result is nullopt. The cut flag has to be set before truncate drops the
    // tail.
    const qsizetype whole = bytes.lastIndexOf("\r\n") + 2;
    if (cut) *cut = whole < bytes.size();
    bytes.truncate(whole);
    std::optional<QStringList> lines = CrLfLines(bytes);
    if (!lines || lines->isEmpty() || lines->front() != ResultsHeaderText()) return std::nullopt;
    lines->removeFirst();
    return lines;
}

qsizetype ResultsDataLineCount(const QString& path) {
    const std::optional<QStringList> lines = ResultsDataLines(ReadFileBytes(path));
    return lines ? lines->size() : -1;
}

QStringList StoredLinesFromLog(const QByteArray& log) {
    static const QRegularExpression stored(
        QStringLiteral("record \\d+ stored: time (\\d+) ticks, reading (\\d+)"));
    QStringList lines;
    for (QRegularExpressionMatchIterator it = stored.globalMatch(QString::fromLocal8Bit(log));
         it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        lines << DaysText(m.captured(1).toLongLong()) + QLatin1Char(' ') +
                     VoltsText(std::uint16_t(m.captured(2).toUInt()), 625.0f);
    }
    return lines;
}

std::int64_t PeriodTicks(double seconds) {
    return std::llround(seconds * double(TicksPerSecond));
}

QStringList PreloadedLines(int count, std::int64_t periodTicks, const Discharge& object) {
    QStringList lines;
    for (int k = 0; k < count; ++k) {
        // Widened before multiplying, so a long series does not overflow int.
        const std::int64_t ticks = std::int64_t(k) * periodTicks;
        const std::uint16_t reading = ReadingAt(object, double(ticks) / double(TicksPerSecond), 625.0f);
        lines << DaysText(ticks) + QLatin1Char(' ') + VoltsText(reading, 625.0f);
    }
    return lines;
}

std::vector<CommandBytes> ReadCommandLog(const QString& path) {
    std::vector<CommandBytes> frames;
    for (const QByteArray& line : ReadFileBytes(path).split('\n')) {
        // fromHex skips characters that are not hex digits, such as a trailing CR. The empty piece
        // after the last newline and a half-written line fail the size check.
        const QByteArray bytes = QByteArray::fromHex(line);
        if (bytes.size() != 64) continue;
        CommandBytes& frame = frames.emplace_back();
        for (int i = 0; i < 64; ++i)
            frame[i] = static_cast<std::uint8_t>(bytes[i]);
    }
    return frames;
}

std::uint16_t EchoedIndex(const CommandBytes& frame) {
    // High byte first: 0x01, 0x2C gives 300.
    return static_cast<std::uint16_t>(frame[60] << 8 | frame[61]);
}

} // namespace e2e
