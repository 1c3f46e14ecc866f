#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

// What the overview saw of each station, kept across its own restarts in a file among its own settings
// (never in a station's folder): the last state it read and when it first saw it, and the notices it
// gave. So a station that went silent or was killed while the overview was closed shows its sign at
// once, with its ages going on, and a condition that still stands is not told again as new.
struct RememberedStation {
    // The state: the writer's process, its count and its time written (station's clock).
    qint64 Pid = 0;
    qint64 Sequence = -1;
    QDateTime Written;
    // When the overview first saw that state, milliseconds since 1970 UTC by this PC's clock.
    qint64 SeenMs = 0;
    // The notices given whose conditions held: the condition's name -> what told its episode.
    QHash<QString, QString> Notices;

    bool operator==(const RememberedStation&) const = default;
};

using LabMemory = QHash<QString, RememberedStation>; // by the station's folder

// The file beside the list of folders watched.
QString LabMemoryPath(const QString& foldersFile);
// Nothing when there is no such file or it cannot be read: the overview then starts afresh.
LabMemory LoadLabMemory(const QString& path);
QByteArray LabMemoryJson(const LabMemory& memory);
// Written whole or not at all; false when it could not be.
bool SaveLabMemory(const QString& path, const QByteArray& json);
