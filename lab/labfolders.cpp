/*
 * Keeps the list of watched folders as plain text, one path a line, read leniently and rewritten
 * whole.
 */
#include "lab/labfolders.h"

#include "platform/savefile.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

QString LabFoldersPath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(QStringLiteral("folders.txt"));
}

QStringList LoadLabFolders(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList folders;
    // At most 1 MiB is read. Trimming also drops the \r of a Windows line end, and a folder
    // repeated further down keeps its first place.
    for (const QByteArray& line : file.read(1 << 20).split('\n')) {
        const QString folder = QString::fromUtf8(line).trimmed();
        if (!folder.isEmpty() && !folders.contains(folder)) folders << folder;
    }
    return folders;
}

bool SaveLabFolders(const QString& path, const QStringList& folders) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    QByteArray bytes;
    for (const QString& folder : folders)
        bytes += folder.toUtf8() + '\n';
    return ReplaceFileContents(path, bytes) == SaveOutcome::Saved;
}
