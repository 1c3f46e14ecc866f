#include "app/chart_state.h"
#include "app/stationoptions.h"
#include "app/tmf.h"
#include "ui_tmf.h"

#include "chart/chartpicture.h"
#include "chart/chartwidget.h"
#include "chart/rebuild.h"
#include "link/devicestate.h"
#include "platform/linememo.h"
#include "platform/messagebox.h"
#include "platform/reentryguard.h"
#include "results/chartprojection.h"
#include "results/testidentity.h"

#include <QDate>
#include <QFileInfo>
#include <QMenu>

#include <algorithm>

namespace {

// The three swatches do the same, each for its own colour: choose, show at once, keep for the next run.
void ChooseChartColor(TMF& window, ChartState& state, std::uint32_t& variable) {
    const ReentryGuard guard(state.Busy);
    if (!guard.Entered()) return;
    const std::optional<std::uint32_t> chosen = RunColorDialog(&window, state.ColorDialogColor);
    if (!chosen) return;
    state.ColorDialogColor = *chosen;
    variable = *chosen;
    window.RefreshStatus();
    window.SaveSettings();
}

// "АКБ-17 2026-12-17.png": the object tested (else the results file's name) and the day, with the
// extension of the type chosen in the dialog.
QString SuggestedPictureName(const TestIdentity* identity, const QString& resultsFile, const QDate& day,
                             int filterIndex) {
    QString base = identity ? FileNamePartOf(identity->Object) : QString();
    if (base.isEmpty() && !resultsFile.isEmpty())
        base = FileNamePartOf(QFileInfo(resultsFile).completeBaseName());
    if (base.isEmpty()) base = QStringLiteral("Саморазряд");
    static const char* const extensions[] = {"bmp", "png", "svg"};
    const char* extension = extensions[std::clamp(filterIndex, 1, 3) - 1];
    return QStringLiteral("%1 %2.%3").arg(base, day.toString(Qt::ISODate), QLatin1String(extension));
}

} // namespace

void TMF::InitChart() {
    chart_ = std::make_unique<ChartState>();
}

void TMF::RebuildChart() {
    // The constructor's rebuild comes before the first refresh pass has given the series its colour;
    // taking it here lets the curve show the stored line colour from the start. Afterwards this is the
    // colour the refresh gives the series anyway.
    ui->ChartCHDCH->SetSeriesColor(DevState.Appearance.ChartLineColor);
    chart_->Rebuilder.Rebuild(ui->MemoSelfRez->Store(), *ui->ChartCHDCH);
}

void TMF::CheckBoxChartCHDCHPoinsClick() {
    RebuildChart();
}

void TMF::ButtonSaveChartCHDCHPctClick() {
    const ReentryGuard guard(chart_->Busy);
    if (!guard.Entered()) return;
    SaveDialogSpec& dialog = chart_->PictureDialog;
    dialog.Kind = QStringLiteral("pictures");
    dialog.InitialPath = SuggestedPictureName(CurrentTestIdentity(), DevState.Files.SelfRezFileName,
                                              QDate::currentDate(), dialog.FilterIndex);
    const std::optional<QString> path = RunSaveDialog(this, dialog);
    if (!path || path->isEmpty()) return;
    if (!SaveChartPicture(*ui->ChartCHDCH, *path))
        ShowMessage(QStringLiteral("  Изображение графиков не удалось сохранить!"));
}

void TMF::PanelColorLineSeriesCHDCHUClick() {
    ChooseChartColor(*this, *chart_, DevState.Appearance.ChartLineColor);
}

void TMF::PanelColor_ChartBackGroundClick() {
    ChooseChartColor(*this, *chart_, DevState.Appearance.ChartBackColor);
}

void TMF::PanelColor_ChartGridClick() {
    ChooseChartColor(*this, *chart_, DevState.Appearance.ChartGridColor);
}

void TMF::AddChartViewMenuEntries(QMenu& menu) {
    QAction* opening = menu.addAction(QStringLiteral("Открывать испытание целиком"));
    opening->setCheckable(true);
    opening->setChecked(ui->ChartCHDCH->OpeningView() == ChartWidget::TimeView::WholeTest);
    connect(opening, &QAction::toggled, this, &TMF::SetChartOpensWholeTest);
}

void TMF::SetChartOpensWholeTest(bool wholeTest) {
    ui->ChartCHDCH->SetOpeningView(wholeTest ? ChartWidget::TimeView::WholeTest
                                             : ChartWidget::TimeView::Fitted);
    Options().SetFlag(StationOptions::ChartOpensWholeTestKey(), wholeTest);
}

void TMF::ShowProjectionOnChart(const TestSummary& summary) {
    ChartWidget& chart = *ui->ChartCHDCH;
    // To the fitted axis's end at least, so that the curve runs on past the last reading in every view.
    const double axisEnd = chart.BottomMaximum() / chart.UnitsPerDay();
    chart.SetProjection(ChartProjectionOf(summary, std::max(axisEnd, ProjectionChartEndDays(summary))));
}
