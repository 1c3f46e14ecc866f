#include "app/analysis_state.h"
#include "app/tmf.h"
#include "chart/chartwidget.h"
#include "ui_tmf.h"

#include "analysis/summary.h"
#include "analysis/summarytext.h"
#include "link/devicestate.h"
#include "link/instrumenttime.h"
#include "platform/windowplacement.h"
#include "results/readingscsv.h"
#include "results/testidentity.h"
#include "results/testreport.h"

#include <QMenu>
#include <QScreen>

namespace {

// The end voltage the instrument holds, in volts. While a divider is in, the instrument compares its
// readings with it through that divider, as the readings are converted; with none in (a test stopped),
// by the range chosen for the task, from which it was converted when the test was started.
double TaskEndVolts() {
    const DeviceState::InstrumentReport& reported = DevState.Telemetry;
    if (reported.Div5On || reported.Div25On || reported.Div125On) return AdcToVolts(reported.UEndDev);
    const DeviceState::TaskToSend& task = DevState.Task;
    const int range = task.TaskDiv5 ? 1 : task.TaskDiv25 ? 2 : task.TaskDiv125 ? 3 : 0;
    const float coefficient = reported.UScaleDev[range];
    return coefficient > 0 ? reported.UEndDev / double(coefficient) : 0.0;
}

// The lines at the top of an export: where the readings come from, when, and what the calendar column is.
QStringList ExportComments(const InstrumentTask& task, const TestIdentity* identity,
                           const QString& clockNote) {
    QStringList comments;
    const QString& file = DevState.Files.SelfRezFileName;
    comments << (file.isEmpty() ? QStringLiteral("Саморазряд: показания списка результатов")
                                : QStringLiteral("Саморазряд: показания файла %1").arg(file));
    if (identity) comments << TestIdentityLines(*identity);
    const QDateTime now = QDateTime::currentDateTime();
    comments
        << QStringLiteral("Экспорт: %1").arg(now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate));
    if (task.Known)
        comments << QStringLiteral("Задание прибора: напряжение окончания %1 В, время окончания %2 сут")
                        .arg(QString::number(task.EndVolts, 'f', 3),
                             QString::number(task.EndDurationDays, 'f', 8));
    comments << QStringLiteral(
        "datetime и local_datetime: по часам ПК при связи с прибором (local_datetime — "
        "местное время без смещения от UTC); пусто — время неизвестно");
    // The same words as the summary's, so that the two are read alike.
    comments << clockNote;
    return comments;
}

} // namespace

InstrumentTask TaskOfInstrument(const InstrumentClock& clock) {
    InstrumentTask task;
    task.Known = !clock.Spans().empty();
    if (!task.Known) return task;
    task.EndVolts = TaskEndVolts();
    task.EndDurationDays = double(DevState.Telemetry.TEndDev) * DaysPerTick;
    task.Mode = DevState.Telemetry.DevMode;
    task.MeasPeriodDays = double(DevState.Telemetry.MeasPeriod) * DaysPerTick;
    return task;
}

void TMF::InitAnalysis() {
    analysis_ = std::make_unique<AnalysisState>();
    ui->MemoSelfRez->SetContextMenuExtender([this](QMenu& menu) { AddAnalysisMenuEntries(menu); });
    ui->ChartCHDCH->SetContextMenuExtender([this](QMenu& menu) {
        AddChartViewMenuEntries(menu);
        menu.addSeparator();
        AddAnalysisMenuEntries(menu);
    });
    ui->ChartCHDCH->SetCalendarSource([this](double days) { return ReadingCalendarTime(days); });
}

void TMF::AddAnalysisMenuEntries(QMenu& menu) {
    menu.addAction(QStringLiteral("Сводка по испытанию..."), this, &TMF::ShowTestSummary);
    menu.addAction(QStringLiteral("Экспорт в CSV..."), this, &TMF::ExportResultsCsv);
    menu.addAction(QStringLiteral("Журнал событий..."), this, &TMF::ShowJournal);
}

void TMF::InstrumentClockRead(std::int64_t ticks) {
    analysis_->Clock.Observe(ticks, QDateTime::currentMSecsSinceEpoch());
}

void TMF::InstrumentConnectionOpened() {
    analysis_->Clock.NewConnection();
}

std::optional<QDateTime> TMF::ReadingCalendarTime(double instrumentDays) const {
    const std::optional<qint64> ms =
        analysis_->Clock.PcTimeOf(instrumentDays, QDateTime::currentMSecsSinceEpoch());
    if (!ms) return std::nullopt;
    return LocalDateTimeOf(*ms);
}

std::optional<QDateTime> TMF::ForecastCalendarTime(double instrumentDays) const {
    const std::optional<qint64> ms = analysis_->Clock.ForecastPcTimeOf(instrumentDays);
    if (!ms) return std::nullopt;
    return LocalDateTimeOf(*ms);
}

std::size_t TMF::InstrumentClockSpans() const {
    // Only the newest span can be still without its rate; once it has one, readings have dates.
    const auto& spans = analysis_->Clock.Spans();
    return spans.size() - (!spans.empty() && !spans.back().RateKnown ? 1 : 0);
}

InstrumentTask TMF::InstrumentTaskNow() const {
    return TaskOfInstrument(analysis_->Clock);
}

QString TMF::TestSummaryText() const {
    const TestSummary summary =
        SummarizeTest(ReadingsOfList(ui->MemoSelfRez->Store()), TaskOfInstrument(analysis_->Clock));
    const InstrumentClock& clock = analysis_->Clock;
    const CalendarOf forecast = [&clock](double days) -> std::optional<QDateTime> {
        const std::optional<qint64> ms = clock.ForecastPcTimeOf(days);
        return ms ? std::optional(LocalDateTimeOf(*ms)) : std::nullopt;
    };
    const QString text = ::TestSummaryText(
        summary, [this](double days) { return ReadingCalendarTime(days); }, forecast, ClockNoteText(clock));
    const TestIdentity* identity = CurrentTestIdentity();
    QStringList identityLines = identity ? TestIdentityLines(*identity) : QStringList();
    if (identity && identity->Criterion.IsSet()) {
        // The criterion's own line comes with the identity; its error rate and decision after it.
        identityLines.removeLast();
        identityLines << CriterionReportLines(identity->Criterion, CriterionDecisionNow());
    }
    return identityLines.isEmpty() ? text : identityLines.join(QLatin1Char('\n')) + QLatin1Char('\n') + text;
}

TestReportSource TMF::TestReportOfList() const {
    TestReportSource source;
    const LineStore& store = ui->MemoSelfRez->Store();
    source.Lines = store.Lines();
    source.Readings = ReadingsOfList(store);
    source.ResultsFile = DevState.Files.SelfRezFileName;
    const InstrumentClock& clock = analysis_->Clock;
    source.Task = TaskOfInstrument(clock);
    source.Calendar = [this](double days) { return ReadingCalendarTime(days); };
    source.Forecast = [&clock](double days) -> std::optional<QDateTime> {
        const std::optional<qint64> ms = clock.ForecastPcTimeOf(days);
        return ms ? std::optional(LocalDateTimeOf(*ms)) : std::nullopt;
    };
    source.ClockNote = ClockNoteText(clock);
    if (const TestIdentity* identity = CurrentTestIdentity()) source.Criterion = identity->Criterion;
    return source;
}

void TMF::ShowTestSummary() {
    if (!analysis_->SummaryDialog) {
        analysis_->SummaryDialog = new TestSummaryDialog(this, [this] { return TestSummaryText(); });
        analysis_->SummaryDialog->SetReportSource([this] { return TestReportOfList(); });
        analysis_->SummaryDialog->setAttribute(Qt::WA_DeleteOnClose);
        // Beside the station's window, not over the figures it is read against.
        if (const QScreen* screen = this->screen()) {
            const QRect frame = frameGeometry();
            const QSize size = analysis_->SummaryDialog->size() + (frame.size() - this->size());
            analysis_->SummaryDialog->move(PlaceBeside(frame, size, screen->availableGeometry()));
        }
    } else {
        analysis_->SummaryDialog->Refresh();
    }
    analysis_->SummaryDialog->show();
    analysis_->SummaryDialog->raise();
    analysis_->SummaryDialog->activateWindow();
}

// The export keeps its own guard against a second run while its dialog is open.
void TMF::ExportResultsCsv() {
    ExportReadingsCsv(
        this, [this] { return ReadingsOfList(ui->MemoSelfRez->Store()).Readings; },
        [this](double days) { return ReadingCalendarTime(days); },
        ExportComments(TaskOfInstrument(analysis_->Clock), CurrentTestIdentity(),
                       ClockNoteText(analysis_->Clock)));
}
