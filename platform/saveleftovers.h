#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// What the two systems' saves share of the leftovers of an interrupted save (PATH.kvr7-save-PID beside
// PATH, see SaveTemporaryName): the leftovers beside `path` whose writer is this process (`self`) or a
// process that no longer runs, by their full paths. Whether each is a plain file this user may remove is
// the system's own question.
QStringList SaveLeftoversOfEndedWriters(const QString& path, qint64 self);
