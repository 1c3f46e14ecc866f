#pragma once

#include "analysis/criterion.h"
#include "analysis/summary.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QPainter;
class QRectF;
class QWidget;

// A report of a test from its results: the figures for scripts (JSON) and a one-page PDF with the task,
// the summary, the projection and the whole test's chart. The station's summary window saves the PDF;
// kvr7-report makes both from a results file.
struct TestReportSource {
    // The results list as lines (line 0 the header), numbers in the station's locale, as the chart
    // takes them.
    QStringList Lines;
    ReadingList Readings;
    QString ResultsFile; // empty: not saved to a file
    InstrumentTask Task;
    CalendarOf Calendar; // of readings, and of moments still to come; either may be empty
    CalendarOf Forecast;
    QString ClockNote;
    // The test's acceptance criterion (from its identity file); none: nothing of it is reported.
    AcceptanceCriterion Criterion;
};

// A results file read for a report: code page 1251, any line ends, either decimal separator. The lines
// are given again in the station's locale for the chart.
struct ResultsFileRead {
    bool Read = false;
    QString Error; // in words, when not read
    ReadingList Readings;
    QStringList Lines;
};
ResultsFileRead ReadResultsForReport(const QString& path);

TestSummary SummarizeForReport(const TestReportSource& source);

// The figures as JSON: readings, first_days, last_days, rate_mv_per_day, rate_24h_mv_per_day,
// end_volts, and projection {verdict, days, low_days, high_days, warning, reason}; the acceptance
// criterion, its decision, the day decided and the earliest day it could be (criterion, decision,
// decided_days, earliest_decision_days); null where a figure is not defined.
QByteArray TestReportJson(const TestReportSource& source);

// The verdict's word in the JSON: reached, projected, may_not_be_reached, not_reached, cannot.
QString VerdictWord(const Projection& projection);

// The page, written whole through a temporary beside the file or not at all; false on failure.
bool WriteTestReportPdf(const QString& path, const TestReportSource& source, const QDateTime& made);

// The whole test's chart drawn into `target` by the chart library's own painting; with a summary, its
// end voltage, and its fitted curve and band on past the last reading (ProjectionChartEndDays).
void DrawTestChart(QPainter& painter, const QRectF& target, const QStringList& lines,
                   const TestSummary* summary = nullptr);

inline const QString ReportSaveFailedMessage = QStringLiteral("  Отчёт PDF не удалось сохранить!");

// The summary window's "save as PDF": asks for the file (beside the results file by default), then
// writes the report of the list as it is then. Tells the operator when it could not be written.
void SaveTestReportPdf(QWidget* dialogParent, const QString& resultsFile,
                       const std::function<TestReportSource()>& source);
