#include "accesscode.h"

#include "devicestate.h"

#include <QDir>
#include <QFile>

namespace {

constexpr int kDigits = 4;

QString ReadCode(const QString& folder) {
    QFile file(QDir(folder).filePath(QStringLiteral("AccessCode.bin")));
    if (!file.open(QIODevice::ReadOnly)) return {};
    // A little more than the longest acceptable line, so a longer one is seen to be too long.
    QByteArray line = file.readLine(kDigits + 3);
    if (line.endsWith('\n')) line.chop(1);
    if (line.endsWith('\r')) line.chop(1);
    if (line.size() != kDigits) return {};
    for (char c : line)
        if (c < '0' || c > '9') return {};
    return QString::fromLatin1(line);
}

} // namespace

bool AccessCode::Matches(const QString& text) {
    LoadOnce();
    return !code_.isEmpty() && text == code_;
}

void AccessCode::LoadOnce() {
    if (loaded_ || DevState.WorkDir.isEmpty()) return;
    loaded_ = true;
    code_ = ReadCode(DevState.WorkDir);
}
