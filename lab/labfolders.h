#pragma once

#include <QString>
#include <QStringList>

// The folders the overview watches, kept between runs in a file of its own among the user's settings
// (never in a station's folder): one folder a line, UTF-8.
QString LabFoldersPath();
QStringList LoadLabFolders(const QString& path);
// Written whole or not at all; false when it could not be.
bool SaveLabFolders(const QString& path, const QStringList& folders);
