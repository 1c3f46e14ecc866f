/*
 * Locks a working folder through one fixed file name inside it.
 */
#include "platform/folderlock.h"

#include <QDir>

const QString FolderLock::FileName = QStringLiteral(".kvr7-station.lock");

FolderLock::Result FolderLock::Acquire(const QString& folder) {
    return lock_.Acquire(QDir(folder).filePath(FileName));
}
