#include "app/chart_state.h"
#include "app/tmf.h"
#include "ui_tmf.h"

#include "chart/chartpicture.h"
#include "chart/chartwidget.h"
#include "chart/rebuild.h"
#include "link/devicestate.h"
#include "platform/linememo.h"
#include "platform/messagebox.h"
#include "platform/reentryguard.h"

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
    const std::optional<QString> path = RunSaveDialog(this, chart_->PictureDialog);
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
