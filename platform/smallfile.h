#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

// The small files the station keeps beside its results and in its working folder (the test's identity,
// its options) are read as the results file is: a regular file only, never through a link, never more
// than a bound. A pipe in its place would block the start; a link to a device would never end.
enum class SmallFileRead {
    Read,
    Missing,
    // A link, a folder, a pipe or a device under that name.
    NotRegular,
    TooLarge,
    Failed,
};
SmallFileRead ReadSmallFile(const QString& path, qint64 maxBytes, QByteArray& bytes);

// What stands at `path` is no file of ours to read or write (a link, a pipe, a device, a folder).
bool IsForeignEntry(const QString& path);

// Gives what stands at `path` (a link itself, not what it names) the name "<path>.unreadable-<time>"
// beside it, so the station can make its own file there and nothing is lost. A rename writes no byte:
// nothing can be half done. The new name, or none when it could not be done.
std::optional<QString> SetFileAside(const QString& path);
