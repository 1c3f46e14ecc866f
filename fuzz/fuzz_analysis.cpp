// The test's figures over an arbitrary results list and task: reading the list, the summary, the
// projection to the end voltage and the operator's text of it, and the instrument clock fed arbitrary
// clock values. No crash, no undefined behaviour, and what is stated as a figure is a finite number.
#include "analysis/instrumentclock.h"
#include "analysis/readings.h"
#include "analysis/summary.h"
#include "analysis/summarytext.h"
#include "link/instrumenttime.h"
#include "platform/linestore.h"
#include "platform/numtext.h"

#include <QByteArray>
#include <QLocale>
#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_analysis: %s\n", what);
    std::abort();
}

double TaskValue(const std::uint8_t* p) {
    double value = 0;
    std::memcpy(&value, p, sizeof value);
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A head of 1 + 3 x 8 bytes: locale and mode, end voltage, end time, measurement period.
    constexpr std::size_t head = 1 + 3 * sizeof(double);
    if (size < head) return 0;
    SetStationLocale((data[0] & 1) ? QLocale(QLocale::German, QLocale::Germany) : QLocale::c());
    InstrumentTask task;
    task.Known = (data[0] & 2) != 0;
    task.Mode = std::uint8_t(data[0] >> 2);
    task.EndVolts = TaskValue(data + 1);
    task.EndDurationDays = TaskValue(data + 9);
    task.MeasPeriodDays = TaskValue(data + 17);

    const QByteArray text(reinterpret_cast<const char*>(data + head), qsizetype(size - head));
    LineStore lines;
    lines.Add(QStringLiteral("Время,сут.   U,В"));
    for (const QByteArray& line : text.split('\n'))
        lines.Add(QString::fromLatin1(line));

    const ReadingList list = ReadingsOfList(lines);
    Check(qsizetype(list.Readings.size()) + list.UnreadableLines <= lines.Count() - 1,
          "more readings than lines");
    for (const Reading& r : list.Readings)
        Check(std::isfinite(r.Days) && std::isfinite(r.Volts), "a reading that is no finite number");

    // The report's reading of the same lines, with either separator: only finite numbers.
    const ReadingList either = ReadingsOfFileLines(lines.Lines());
    Check(either.Readings.size() + std::size_t(either.UnreadableLines) <= std::size_t(lines.Count() - 1),
          "more readings than lines, with either separator");
    for (const Reading& r : either.Readings)
        Check(std::isfinite(r.Days) && std::isfinite(r.Volts), "a reading that is no finite number");

    const TestSummary summary = SummarizeTest(list, task);
    Check(summary.Count == qsizetype(list.Readings.size()), "the summary counts other readings");
    const Projection& p = summary.ToEndVoltage;
    const double last = list.Readings.empty() ? 0 : list.Readings.back().Days;
    const bool interval =
        p.Result == Projection::Outcome::Projected || p.Result == Projection::Outcome::MayNotBeReached;
    // A stated interval is a finite time from the last reading on, holding the projected time; only
    // "may not be reached" lacks an upper end.
    if (interval && !(std::isfinite(p.LowDays) && p.LowDays >= last &&
                      (p.Result == Projection::Outcome::MayNotBeReached
                           ? std::isinf(p.HighDays)
                           : std::isfinite(p.HighDays) && p.HighDays > p.LowDays && p.Days >= p.LowDays &&
                                 p.Days <= p.HighDays))) {
        std::fprintf(stderr, "projected %g in [%g, %g] after %g (outcome %d, model %d)\n", p.Days, p.LowDays,
                     p.HighDays, last, int(p.Result), int(p.Fitted));
        Check(false, "a projection that is no interval from the last reading on");
    }
    (void)ProjectionWarningText(p);

    // The clock fed the readings' times as clock values, as live frames of one connection and the next.
    InstrumentClock clock;
    qint64 pcMs = 1'700'000'000'000;
    for (std::size_t i = 0; i < list.Readings.size() && i < 64; ++i) {
        if (i == 32) clock.NewConnection();
        const double ticks = std::fmod(std::fabs(list.Readings[i].Days * SecondsPerDay * TicksPerSecond),
                                       double(ClockModulus));
        if (std::isfinite(ticks)) clock.Observe(std::int64_t(ticks), pcMs);
        pcMs += 100;
    }
    const CalendarOf calendar = [&clock, pcMs](double days) -> std::optional<QDateTime> {
        const std::optional<qint64> ms = clock.PcTimeOf(days, pcMs);
        return ms ? std::optional(QDateTime::fromMSecsSinceEpoch(*ms)) : std::nullopt;
    };
    const CalendarOf forecast = [&clock](double days) -> std::optional<QDateTime> {
        const std::optional<qint64> ms = clock.ForecastPcTimeOf(days);
        return ms ? std::optional(QDateTime::fromMSecsSinceEpoch(*ms)) : std::nullopt;
    };
    Check(!TestSummaryText(summary, calendar, forecast, ClockNoteText(clock)).isEmpty(), "no summary text");
    return 0;
}
