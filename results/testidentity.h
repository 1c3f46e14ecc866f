#pragma once

#include "analysis/criterion.h"

#include <QString>
#include <QStringList>

#include <optional>

// What was tested: the object's name or number and a note, as the operator gave them before the start.
// They are kept in a small file beside the results file (the results file keeps its own format): the
// results file's name with ".test.ini" in place of its extension, "run7.txt" -> "run7.test.ini". UTF-8,
// one "key=value" line each, a comment line first:
//
//   # KvR7: испытание, к которому относится файл результатов run7.txt
//   object=АКБ-17
//   note=после хранения 6 мес
//   started=2026-12-17T14:02:40+03:00
//   results=run7.txt
//   criterion=voltage_after
//   criterion_volts=1.25
//   criterion_days=30
//   stop_when_decided=no
// The criterion's lines are written only for a test that has one (an older file has none: "нет
// критерия"); numbers with a decimal point whatever the locale. A criterion that does not read whole is
// taken as none.
struct TestIdentity {
    QString Object;
    QString Note;
    // When the operator started the test: ISO 8601 with the offset from UTC; empty when not known.
    QString Started;
    AcceptanceCriterion Criterion = {};

    bool IsEmpty() const { return Object.isEmpty() && Note.isEmpty() && !Criterion.IsSet(); }
    bool operator==(const TestIdentity&) const = default;
};

// A text for one line of the file: blanks at the ends dropped, line breaks and tabs made blanks, other
// control characters shown as their pictures (NUL as "␀", ESC as "␛") and the direction marks and C1
// controls as "�", so the identity reads the same in every file and window it reaches.
QString IdentityField(const QString& text);

QString TestIdentityPath(const QString& resultsPath);
// The file's bytes, and back; keys it does not know are passed over.
QByteArray TestIdentityBytes(const TestIdentity& identity, const QString& resultsPath);
TestIdentity ParseTestIdentity(const QByteArray& bytes);
// Written whole through a temporary beside it, or not at all; false when it could not be written. What
// stands in its place and is no file (a link, a pipe, a device) is set aside first, so an earlier test's
// identity cannot outlive a failed write through it.
bool WriteTestIdentity(const QString& resultsPath, const TestIdentity& identity);
// None when there is no such file or it cannot be read. A link, a pipe, a device or an oversized file in
// its place is never read (a pipe would block the start, a device never end): it is set aside under a
// name of its own, given in `setAside` (empty when even that failed), and `refused` is set.
struct IdentityReadRefusal {
    bool Refused = false;
    QString SetAside;
};
std::optional<TestIdentity> ReadTestIdentity(const QString& resultsPath,
                                             IdentityReadRefusal* refusal = nullptr);

// The lines the summary and the CSV's comments show: "Объект испытания: ...", "Примечание: ..."; the
// empty ones left out.
QStringList TestIdentityLines(const TestIdentity& identity);
// For a journal line: ", объект «АКБ-17» (после хранения 6 мес)"; empty without an object or a note.
QString TestIdentityJournalText(const TestIdentity& identity);
// The object as a part of a file name: characters that no file system takes, and control characters,
// made "_"; blanks at the ends and dots at the end dropped; at most 60 characters.
QString FileNamePartOf(const QString& text);
