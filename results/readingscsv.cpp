#include "results/readingscsv.h"

#include "link/devicestate.h"
#include "platform/dialogs.h"
#include "platform/messagebox.h"
#include "platform/reentryguard.h"
#include "results/resultsfile.h"

#include <QDir>
#include <QFileInfo>

#include <charconv>
#include <cmath>

namespace {

// The export's dialog or message is open.
bool exporting = false;

void AppendFixed(QByteArray& out, double value, int decimals) {
    char text[64];
    // A value that rounds to zero is written without a minus.
    if (std::abs(value) < 0.5 * std::pow(10.0, -decimals)) value = 0;
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    out.append(text, result.ptr - text);
}

void AppendDigits(QByteArray& out, int value, int width) {
    char text[16];
    int n = 0;
    for (; n < width || value > 0; ++n, value /= 10)
        text[n] = char('0' + value % 10);
    while (n > 0)
        out += text[--n];
}

// "2025-03-10T09:00:00+03:00", and the same wall-clock time as "2025-03-10 09:00:00", the form
// spreadsheets take for a date and time: written here, since the general formatter costs microseconds a row.
void AppendIsoDateTime(QByteArray& out, const QDateTime& when, bool spreadsheetForm) {
    const int offset = when.offsetFromUtc();
    const QDateTime local = when.timeSpec() == Qt::OffsetFromUTC ? when : when.toOffsetFromUtc(offset);
    const QDate date = local.date();
    const QTime time = local.time();
    AppendDigits(out, date.year(), 4);
    out += '-';
    AppendDigits(out, date.month(), 2);
    out += '-';
    AppendDigits(out, date.day(), 2);
    out += spreadsheetForm ? ' ' : 'T';
    AppendDigits(out, time.hour(), 2);
    out += ':';
    AppendDigits(out, time.minute(), 2);
    out += ':';
    AppendDigits(out, time.second(), 2);
    if (spreadsheetForm) return;
    out += offset < 0 ? '-' : '+';
    AppendDigits(out, std::abs(offset) / 3600, 2);
    out += ':';
    AppendDigits(out, std::abs(offset) / 60 % 60, 2);
}

} // namespace

QByteArray CsvTextCell(const QString& text) {
    QByteArray out;
    out.reserve(text.size() * 2 + 3);
    out += '"';
    // What a spreadsheet would take for the start of a formula stays text behind an apostrophe.
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    if (!text.isEmpty() && formulaStarts.contains(text.front())) out += '\'';
    for (const char c : text.toUtf8()) {
        out += c;
        if (c == '"') out += '"';
    }
    out += '"';
    return out;
}

QByteArray ReadingsCsv(std::span<const Reading> readings, const CalendarOf& calendar,
                       const QStringList& comments) {
    QByteArray out;
    out.reserve(qsizetype(readings.size()) * 88 + 256);
    out += "instrument_days,hours_since_first,datetime,volts,local_datetime\r\n";
    const double first = readings.empty() ? 0 : readings.front().Days;
    for (const Reading& r : readings) {
        AppendFixed(out, r.Days, 8);
        out += ',';
        AppendFixed(out, (r.Days - first) * 24, 6);
        out += ',';
        const std::optional<QDateTime> when = calendar ? calendar(r.Days) : std::nullopt;
        if (when) AppendIsoDateTime(out, *when, false);
        out += ',';
        AppendFixed(out, r.Volts, 3);
        out += ',';
        if (when) AppendIsoDateTime(out, *when, true);
        out += "\r\n";
    }
    for (QString comment : comments) {
        // A line break would end the comment and start a row of data. The rest stays as typed: quoted, no
        // separator in it splits the comment, whichever separator the reader takes.
        comment.replace(u'\r', u' ').replace(u'\n', u' ');
        out += CsvTextCell(QStringLiteral("# ") + comment) + "\r\n";
    }
    return out;
}

void ExportReadingsCsv(QWidget* dialogParent, const std::function<std::vector<Reading>()>& readings,
                       const CalendarOf& calendar, const QStringList& comments) {
    const ReentryGuard guard(exporting);
    if (!guard.Entered()) return;

    SaveDialogSpec request;
    request.Title = QStringLiteral("Экспорт показаний в CSV");
    request.Filter = QStringLiteral("Таблица CSV (*.csv)|*.csv");
    request.DefaultExt = QStringLiteral("csv");
    request.Kind = QStringLiteral("csv");
    if (!DevState.Files.SelfRezFileName.isEmpty()) {
        const QFileInfo results(DevState.Files.SelfRezFileName);
        request.InitialPath = results.dir().filePath(results.completeBaseName() + QStringLiteral(".csv"));
    }
    const std::optional<QString> path = RunSaveDialog(dialogParent, request);
    if (!path || path->isEmpty()) return;
    if (!WriteResultsBytes(*path, ReadingsCsv(readings(), calendar, comments)))
        ShowMessage(CsvSaveFailedMessage);
}
