/*
 * Builds the names of save temporaries and finds those whose writer is gone. Both directions share
 * one mark, so a name made here is recognised by the search, which reads the process id back from
 * the end of the name and asks ProcessRunning about it.
 */
#include "platform/saveleftovers.h"

#include "platform/processcheck.h"
#include "platform/savefile.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString LeftoverMark = QStringLiteral(".kvr7-save-");

} // namespace

QString SaveTemporaryName(const QString& path, qint64 pid) {
    return path + LeftoverMark + QString::number(pid);
}

QStringList SaveLeftoversOfEndedWriters(const QString& path, qint64 self) {
    const QFileInfo target(path);
    const QDir folder = target.absoluteDir();
    const QString prefix = target.fileName() + LeftoverMark;
    QStringList leftovers;
    // Hidden entries are included because the temporary of a target whose name starts with a dot
    // is hidden too.
    const QStringList names =
        folder.entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QString digits = name.mid(prefix.size());
        bool numeric = !digits.isEmpty();
        // QChar::isDigit also accepts digits of other scripts, hence the ASCII bound: "4711"
        // passes, "47a" and an empty ending do not.
        for (const QChar c : digits)
            numeric = numeric && c.isDigit() && c.unicode() < 0x80;
        if (!numeric) continue;
        // Digits too long for 64 bits clear `numeric`, so such a name is skipped below.
        const qint64 pid = digits.toLongLong(&numeric);
        // A process whose state the system does not tell may still be writing: its file stays.
        if (!numeric || (pid != self && ProcessRunning(pid) != false)) continue;
        leftovers << folder.filePath(name);
    }
    return leftovers;
}
