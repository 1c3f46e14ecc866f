/*
 * Reads small files within a size bound and moves unusable entries out of the way. ReadSmallFile
 * rules out a missing, foreign or oversized entry before it opens anything, and leaves `bytes`
 * empty unless it returns Read.
 */
#include "platform/smallfile.h"

#include "platform/savefile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

SmallFileRead ReadSmallFile(const QString& path, qint64 maxBytes, QByteArray& bytes) {
    bytes.clear();
    const QFileInfo info(path);
    // exists() follows links, so a dangling link looks absent; the second test lets it go on to be
    // reported as NotRegular.
    if (!info.exists() && !info.isSymLink()) return SmallFileRead::Missing;
    if (IsForeignEntry(path)) return SmallFileRead::NotRegular;
    if (info.size() > maxBytes) return SmallFileRead::TooLarge;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return SmallFileRead::Failed;
    // One byte more than allowed is requested, so a file that grew after the size check is
    // noticed: with a bound of 100, 101 bytes read mean TooLarge.
    bytes = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        bytes.clear();
        return SmallFileRead::Failed;
    }
    if (bytes.size() > maxBytes) {
        bytes.clear();
        return SmallFileRead::TooLarge;
    }
    return SmallFileRead::Read;
}

bool IsForeignEntry(const QString& path) {
    const QFileInfo info(path);
    return info.isSymLink() || (info.exists() && !info.isFile());
}

std::optional<QString> SetFileAside(const QString& path) {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = path + QStringLiteral(".unreadable-") + stamp;
    // A second call within the same second finds the name taken and gets "-2", then "-3"; a
    // dangling link counts as taken too.
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
        aside = path + QStringLiteral(".unreadable-") + stamp + u'-' + QString::number(n);
    // RenameFile refuses a name that is already taken, which ends here as no result.
    if (!RenameFile(path, aside)) return std::nullopt;
    return aside;
}
