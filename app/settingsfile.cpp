#include "app/settingsfile.h"

#include "platform/cp1251.h"
#include "platform/numtext.h"
#include "platform/savefile.h"
#include "platform/smallfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>

bool IsSettingsTextLine(int line) {
    return line == SettingsAddressLine || line == SettingsEndVoltageLine || line == SettingsEndTimeLine ||
           line == SettingsResultsFileLine;
}

QString SettingsFilePath(const QString& workDir) {
    return workDir + QDir::separator() + QStringLiteral("Settings.bin");
}

QStringList SplitSettingsText(QByteArrayView bytes, bool unfinished, int maxLines) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size && lines.size() < maxLines; ++i) {
        const char c = bytes[i];
        if (c != '\r' && c != '\n') continue;
        lines.append(DecodeCp1251(bytes.sliced(start, i - start)));
        if (c == '\r' && i + 1 < size && bytes[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < size && lines.size() < maxLines && !unfinished)
        lines.append(DecodeCp1251(bytes.sliced(start)));
    return lines;
}

std::optional<QStringList> ReadSettingsLines(const QString& path) {
    // A folder, a pipe or a device under that name is no settings file; a pipe would even block.
    if (!QFileInfo(path).isFile()) return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray bytes = file.read(SettingsReadLimit + 1);
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    const bool unfinished = bytes.size() > SettingsReadLimit;
    if (unfinished) bytes.truncate(SettingsReadLimit);
    return SplitSettingsText(bytes, unfinished, SettingsLineCount);
}

std::optional<int> ParseSettingsInt(QStringView line) {
    const std::optional<std::int64_t> value = ParseInt(line);
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*value);
}

SettingsValues ParseSettingsLines(const QStringList& lines) {
    SettingsValues v;
    for (int i = 0; i < SettingsLineCount && i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        std::optional<int> number;
        if (!IsSettingsTextLine(i)) {
            number = ParseSettingsInt(line);
            if (!number) break;
        }
        switch (i) {
        case 0:
            v.Address = line;
            break;
        case 1:
            v.AutoConnect = *number != 0;
            break;
        case 2:
            v.URangeIndex = *number;
            break;
        case 3:
            v.EndVoltage = line;
            break;
        case 4:
            v.EndTime = line;
            break;
        case 5:
            v.EndTimeUnitIndex = *number;
            break;
        case 6:
            v.ChartPoints = *number != 0;
            break;
        case 7:
            v.ChartBackColor = static_cast<std::uint32_t>(*number);
            break;
        case 8:
            v.ChartGridColor = static_cast<std::uint32_t>(*number);
            break;
        case 9:
            v.ChartLineColor = static_cast<std::uint32_t>(*number);
            break;
        case 10:
            v.ResultsFile = line;
            break;
        case 11:
            v.PageIndex = *number;
            break;
        }
        v.ValidLineCount = i + 1;
    }
    return v;
}

QString CheckMarkText(bool checked) {
    return checked ? QStringLiteral("1") : QStringLiteral("0");
}

EncodedSettings EncodeSettingsLines(const QStringList& lines) {
    EncodedSettings out;
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        if (line.contains(u'\r') || line.contains(u'\n') || !Cp1251CanEncode(line)) {
            out.unstorable.append(i);
            continue;
        }
        out.bytes += EncodeCp1251(line);
        out.bytes += "\r\n";
    }
    if (!out.unstorable.isEmpty()) out.bytes.clear();
    return out;
}

namespace {

// Writes over the old bytes instead of cutting the file first, so that a write that fails part way
// (a full disk) can put the old bytes back where they stood, which takes no room the file did not
// have. The file is cut to the new length only once all of it is in.
bool WriteInPlace(const QString& path, const QByteArray& bytes) {
    // The settings file itself, never what a link names.
    if (!QFileInfo(path).isFile() || QFileInfo(path).isSymLink()) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) return false;
    const qint64 oldSize = file.size();
    const QByteArray oldStart = file.read(bytes.size());
    if (oldStart.size() != std::min<qint64>(oldSize, bytes.size()) || !file.seek(0)) return false;
    if (file.write(bytes) == bytes.size() && file.resize(bytes.size())) return true;
    if (file.seek(0)) file.write(oldStart);
    file.resize(oldSize);
    return false;
}

} // namespace

bool WriteSettingsFile(const QString& path, const QByteArray& bytes) {
    // The owner's write bit is the file's read-only mark. The superuser may write past it, but the
    // operator who set it meant the settings to stay as they are.
    const QFileInfo existing(path);
    if (existing.exists() && existing.isFile() && !(existing.permissions() & QFileDevice::WriteOwner))
        return false;

    // A folder that takes no new file still lets the file itself be written, in place.
    switch (ReplaceFileContents(path, bytes)) {
    case SaveOutcome::Saved:
        return true;
    case SaveOutcome::NoTemporary:
        return existing.isFile() && existing.isWritable() && WriteInPlace(path, bytes);
    case SaveOutcome::Failed:
        break;
    }
    return false;
}

std::optional<QString> SetSettingsFileAside(const QString& path) {
    // A file its owner made read-only stays where it is, as it would stay unwritten.
    const QFileInfo file(path);
    if (!file.isFile() || file.isSymLink() || !(file.permissions() & QFileDevice::WriteOwner))
        return std::nullopt;
    return SetFileAside(path);
}

QString SettingsKeptAsideText(const QString& keptPath) {
    return QStringLiteral("\n  Прежний файл сохранён под именем «%1».").arg(QFileInfo(keptPath).fileName());
}

QString SettingsOpenFailedMessage() {
    return QStringLiteral("  Файл настроек не удалось открыть! Значения всех параметров будут установлены по "
                          "умолчанию!");
}

QString SettingsReadFailedMessage() {
    return QStringLiteral(
        "  Не удалось прочитать файл настроек! Значения всех параметров будут установлены по "
        "умолчанию!");
}

QString SettingsWriteFailedMessage() {
    return QStringLiteral("  Файл настроек не удалось перезаписать!");
}

namespace {

QString FieldCaption(int line) {
    switch (line) {
    case SettingsAddressLine:
        return QStringLiteral("IP прибора");
    case SettingsEndVoltageLine:
        return QStringLiteral("Конечное напряжение");
    case SettingsEndTimeLine:
        return QStringLiteral("Конечное время");
    case SettingsResultsFileLine:
        return QStringLiteral("Данные саморазряда");
    default:
        return QStringLiteral("строка %1").arg(line);
    }
}

} // namespace

QString SettingsUnstorableMessage(const QList<int>& unstorableLines) {
    QStringList captions;
    for (int line : unstorableLines)
        captions.append(QStringLiteral("«%1»").arg(FieldCaption(line)));
    const QString where = captions.size() == 1 ? QStringLiteral("в поле ") : QStringLiteral("в полях ");
    return SettingsWriteFailedMessage() + QStringLiteral(" Текст ") + where +
           captions.join(QStringLiteral(", ")) +
           QStringLiteral(" содержит знаки, которые нельзя сохранить в кодовой странице 1251.");
}
