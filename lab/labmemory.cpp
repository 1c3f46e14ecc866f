/*
 * Turns the memory of stations into JSON and back, in a file beside the folders list. Loading
 * forgives: a file that cannot be opened, parsed or matched to Format gives an empty memory, while
 * a bad entry is dropped alone. Making the bytes is kept apart from writing them, so a caller
 * holds the exact text that SaveLabMemory puts on disk.
 */
#include "lab/labmemory.h"

#include "platform/savefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr int Format = 1;
// A memory of thousands of stations is far below this; more is no file of ours.
constexpr qint64 MaxBytes = 16 * 1024 * 1024;

} // namespace

QString LabMemoryPath(const QString& foldersFile) {
    return QFileInfo(foldersFile).dir().filePath(QStringLiteral("seen.json"));
}

LabMemory LoadLabMemory(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    // A document cut off at MaxBytes no longer parses and leaves root empty; its format then reads
    // as 0, not 1, and nothing is loaded.
    const QJsonDocument document = QJsonDocument::fromJson(file.read(MaxBytes));
    const QJsonObject root = document.object();
    if (root[QStringLiteral("format")].toInt() != Format) return {};
    LabMemory memory;
    const QJsonArray stations = root[QStringLiteral("stations")].toArray();
    for (const QJsonValue& value : stations) {
        const QJsonObject o = value.toObject();
        const QString folder = o[QStringLiteral("folder")].toString();
        RememberedStation r;
        r.Pid = qint64(o[QStringLiteral("pid")].toDouble());
        // A missing sequence becomes -1 and the check below drops the entry; a missing pid becomes
        // 0 and does not. JSON numbers pass through double, exact for integers up to 2^53.
        r.Sequence = qint64(o[QStringLiteral("sequence")].toDouble(-1));
        r.Written = QDateTime::fromString(o[QStringLiteral("written")].toString(), Qt::ISODateWithMs);
        r.SeenMs = qint64(o[QStringLiteral("seen_ms")].toDouble());
        const QJsonObject notices = o[QStringLiteral("notices")].toObject();
        for (auto it = notices.begin(); it != notices.end(); ++it)
            r.Notices.insert(it.key(), it.value().toString());
        if (folder.isEmpty() || r.Sequence < 0 || !r.Written.isValid()) continue;
        memory.insert(folder, r);
    }
    return memory;
}

QByteArray LabMemoryJson(const LabMemory& memory) {
    // In the folders' order, so that the same memory is the same bytes.
    QStringList folders = memory.keys();
    folders.sort();
    QJsonArray stations;
    for (const QString& folder : folders) {
        // The const operator[] of QHash returns a copy, which this reference keeps alive for the
        // loop body.
        const RememberedStation& r = memory[folder];
        QJsonObject notices;
        for (auto it = r.Notices.begin(); it != r.Notices.end(); ++it)
            notices[it.key()] = it.value();
        stations.append(QJsonObject{{"folder", folder},
                                    {"pid", double(r.Pid)},
                                    {"sequence", double(r.Sequence)},
                                    {"written", r.Written.toString(Qt::ISODateWithMs)},
                                    {"seen_ms", double(r.SeenMs)},
                                    {"notices", notices}});
    }
    return QJsonDocument(QJsonObject{{"format", Format}, {"stations", stations}})
        .toJson(QJsonDocument::Indented);
}

bool SaveLabMemory(const QString& path, const QByteArray& json) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    return ReplaceFileContents(path, json) == SaveOutcome::Saved;
}
