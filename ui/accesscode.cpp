#include "ui/accesscode.h"

#include "link/devicestate.h"

#include <QDir>
#include <QFile>

namespace {

constexpr int AccessCodeDigits = 4;

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// The buffer held the code: cleared before its memory is given back.
void Wipe(char* bytes, int size) {
    volatile char* target = bytes;
    for (int i = 0; i < size; ++i)
        target[i] = 0;
}

} // namespace

bool AccessCodeMatches(const QString& text) {
    if (text.size() != AccessCodeDigits) return false;
    for (QChar c : text)
        if (!IsDigit(c.unicode())) return false;
    if (DevState.Files.WorkDir.isEmpty()) return false;

    // Unbuffered, so that no copy of the code stays in a buffer of the file object.
    QFile file(QDir(DevState.Files.WorkDir).filePath(QStringLiteral("AccessCode.bin")));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return false;
    // A little more than the longest acceptable line, so a longer one is seen to be too long.
    char line[AccessCodeDigits + 2] = {};
    qint64 size = 0;
    while (size < qint64(sizeof line)) {
        const qint64 got = file.read(line + size, qint64(sizeof line) - size);
        if (got <= 0) break;
        size += got;
    }
    qint64 end = 0;
    while (end < size && line[end] != '\n' && line[end] != '\r')
        ++end;
    bool matches = end == AccessCodeDigits;
    for (int i = 0; matches && i < AccessCodeDigits; ++i)
        matches = IsDigit(char16_t(line[i])) && text.at(i) == QLatin1Char(line[i]);
    Wipe(line, int(sizeof line));
    return matches;
}
