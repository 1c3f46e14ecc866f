/*
 * Keeps a test's identity (object, note, start and acceptance criterion) in a small key=value text
 * file beside its results file, and words it for display, the journal and file names.
 * TestIdentityPath gives the one path that both writing and reading use. Values pass through
 * IdentityField on the way out and again on the way in, so a file edited by hand is cleaned like
 * typed text. A criterion is taken whole or not at all, while the other fields stand on their own.
 */
#include "results/testidentity.h"

#include "platform/smallfile.h"
#include "results/resultsfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace {

// Counted in UTF-16 units, as QString::truncate counts them.
constexpr qsizetype FileNamePartMax = 60;
// A file of this size is no identity file of ours.
constexpr qint64 IdentityFileMaxBytes = 64 * 1024;

} // namespace

// Makes the text fit on one line, which the key=value format depends on: a note with a line break
// followed by "object=X" stays part of the note instead of becoming a second key. Each character
// is replaced by exactly one other, then the ends are trimmed. ESC (0x1B) becomes U+241B; DEL
// needs its own case because its picture, U+2421, does not follow the 0x2400 + code pattern.
QString IdentityField(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        if (u == u'\r' || u == u'\n' || u == u'\t')
            c = u' ';
        else if (u < 0x20)
            // NUL, ESC and the rest shown as their pictures: a terminal, a spreadsheet or a parser never
            // takes them as what they control.
            c = QChar(char16_t(0x2400 + u));
        else if (u == 0x7F)
            c = QChar(char16_t(0x2421));
        else if ((u >= 0x80 && u < 0xA0) || u == 0x061C || u == 0x200E || u == 0x200F ||
                 (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069))
            // The C1 controls and the marks that turn the direction of the text around: an object shown
            // reversed in the overview or the journal is another object.
            c = QChar(char16_t(0xFFFD));
    }
    return out.trimmed();
}

// Only the last suffix is replaced: "run.a.txt" gives "run.a.test.ini". A name without a suffix is
// kept whole, so "run." keeps its dot and gives "run..test.ini".
QString TestIdentityPath(const QString& resultsPath) {
    const QFileInfo results(resultsPath);
    const QString base = results.suffix().isEmpty() ? results.fileName() : results.completeBaseName();
    return results.dir().filePath(base + QStringLiteral(".test.ini"));
}

QByteArray TestIdentityBytes(const TestIdentity& identity, const QString& resultsPath) {
    const QString name = QFileInfo(resultsPath).fileName();
    QString text = QStringLiteral("# KvR7: испытание, к которому относится файл результатов %1\r\n")
                       .arg(IdentityField(name));
    // Each template takes a single arg call, so a "%1" typed by the operator is not filled in by a
    // later one.
    text += QStringLiteral("object=%1\r\n").arg(IdentityField(identity.Object));
    text += QStringLiteral("note=%1\r\n").arg(IdentityField(identity.Note));
    text += QStringLiteral("started=%1\r\n").arg(IdentityField(identity.Started));
    text += QStringLiteral("results=%1\r\n").arg(IdentityField(name));
    const AcceptanceCriterion& c = identity.Criterion;
    if (c.IsSet()) {
        text += QStringLiteral("criterion=%1\r\n").arg(CriterionKey(c.Type));
        if (c.Type == AcceptanceCriterion::Kind::RateAtMost)
            text += QStringLiteral("criterion_rate_mv_per_day=%1\r\n")
                        .arg(QString::number(c.RateMvPerDay, 'g', 12));
        else
            text += QStringLiteral("criterion_volts=%1\r\n").arg(QString::number(c.Volts, 'g', 12));
        text += QStringLiteral("criterion_days=%1\r\n").arg(QString::number(c.Days, 'g', 12));
        text += QStringLiteral("stop_when_decided=%1\r\n")
                    .arg(c.StopWhenDecided ? QStringLiteral("yes") : QStringLiteral("no"));
    }
    return text.toUtf8();
}

// Lines may come in any order, unknown keys are passed over, and of a repeated key the last one
// counts. Criterion fields gather in a separate object and reach the result only after the check
// at the end.
TestIdentity ParseTestIdentity(const QByteArray& bytes) {
    TestIdentity identity;
    AcceptanceCriterion c;
    bool criterionReadable = true;
    // One unreadable or non-finite number spoils the whole criterion through the shared flag, so
    // the value returned in that case is not used.
    const auto number = [&criterionReadable](const QString& text) {
        bool ok = false;
        const double value = text.toDouble(&ok);
        if (!ok || !std::isfinite(value)) criterionReadable = false;
        return value;
    };
    for (const QString& raw : QString::fromUtf8(bytes).split(u'\n')) {
        const QString line = raw.endsWith(u'\r') ? raw.chopped(1) : raw;
        if (line.startsWith(u'#')) continue;
        const qsizetype eq = line.indexOf(u'=');
        // Skips lines without "=" and those with nothing before it. Only the first "=" separates,
        // so "note=a=b" gives the value "a=b".
        if (eq <= 0) continue;
        const QString key = line.left(eq).trimmed();
        const QString value = IdentityField(line.mid(eq + 1));
        if (key == u"object")
            identity.Object = value;
        else if (key == u"note")
            identity.Note = value;
        else if (key == u"started")
            identity.Started = value;
        else if (key == u"criterion") {
            const std::optional<AcceptanceCriterion::Kind> kind = CriterionKindOfKey(value);
            if (kind)
                c.Type = *kind;
            else
                criterionReadable = false;
        } else if (key == u"criterion_rate_mv_per_day")
            c.RateMvPerDay = number(value);
        else if (key == u"criterion_volts")
            c.Volts = number(value);
        else if (key == u"criterion_days")
            c.Days = number(value);
        else if (key == u"stop_when_decided")
            c.StopWhenDecided = value == u"yes";
    }
    // A criterion that does not read whole, or could never be judged, is none: a wrong limit would
    // decide the test wrongly.
    if (criterionReadable && !CriterionError(c)) identity.Criterion = c;
    // Without a criterion nothing can be decided, so a lone stop_when_decided=yes must not
    // survive.
    if (!identity.Criterion.IsSet()) identity.Criterion.StopWhenDecided = false;
    return identity;
}

bool WriteTestIdentity(const QString& resultsPath, const TestIdentity& identity) {
    const QString path = TestIdentityPath(resultsPath);
    // A foreign entry at this path is moved away rather than overwritten; if that fails, nothing
    // is written and the caller gets false.
    if (IsForeignEntry(path) && !SetFileAside(path)) return false;
    return WriteResultsBytes(path, TestIdentityBytes(identity, resultsPath));
}

// The refusal is filled only when an entry exists but is not a regular file or is too large;
// SetAside is then empty if it could not be moved. A missing file and a failed read both return
// nullopt and leave the refusal as the caller passed it. The pointer may be null, but then the
// entry is not set aside either.
std::optional<TestIdentity> ReadTestIdentity(const QString& resultsPath, IdentityReadRefusal* refusal) {
    const QString path = TestIdentityPath(resultsPath);
    QByteArray bytes;
    switch (ReadSmallFile(path, IdentityFileMaxBytes, bytes)) {
    case SmallFileRead::Read:
        return ParseTestIdentity(bytes);
    case SmallFileRead::NotRegular:
    case SmallFileRead::TooLarge:
        if (refusal) {
            refusal->Refused = true;
            refusal->SetAside = SetFileAside(path).value_or(QString());
        }
        return std::nullopt;
    case SmallFileRead::Missing:
    case SmallFileRead::Failed:
        break;
    }
    return std::nullopt;
}

QStringList TestIdentityLines(const TestIdentity& identity) {
    QStringList lines;
    if (!identity.Object.isEmpty()) lines << QStringLiteral("Объект испытания: ") + identity.Object;
    if (!identity.Note.isEmpty()) lines << QStringLiteral("Примечание: ") + identity.Note;
    if (identity.Criterion.IsSet())
        lines << QStringLiteral("Критерий приёмки: ") + CriterionText(identity.Criterion);
    return lines;
}

// Starts with a comma because it continues a journal sentence: object "A" with note "B" gives ",
// объект «A» (B)". With neither set it is empty, so it can be appended without a check. The
// criterion is not part of it.
QString TestIdentityJournalText(const TestIdentity& identity) {
    if (identity.Object.isEmpty() && identity.Note.isEmpty()) return QString();
    const QString object = identity.Object.isEmpty() ? QStringLiteral("без названия") : identity.Object;
    QString text = QStringLiteral(", объект «%1»").arg(object);
    if (!identity.Note.isEmpty()) text += QStringLiteral(" (%1)").arg(identity.Note);
    return text;
}

// Replaces characters that Windows forbids in file names: "a/b:c" becomes "a_b_c". The result may
// be empty, for example for "...", so callers must allow for that.
QString FileNamePartOf(const QString& text) {
    QString out;
    for (const QChar c : IdentityField(text)) {
        static const QString forbidden = QStringLiteral("<>:\"/\\|?*");
        out += c.unicode() < 0x20 || forbidden.contains(c) ? QChar(u'_') : c;
    }
    // Cutting comes before the trailing dots and spaces are removed, since the cut itself can
    // leave one at the end, and Windows does not keep them there.
    out.truncate(FileNamePartMax);
    while (out.endsWith(u'.') || out.endsWith(u' '))
        out.chop(1);
    return out.trimmed();
}
