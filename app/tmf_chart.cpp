#include "part_chart.h"
#include "tmf.h"
#include "ui_tmf.h"

void TMF::InitChart() { chart_ = std::make_unique<ChartPart>(); }
void TMF::RebuildChart() {}
void TMF::CheckBoxChartCHDCHPoinsClick() { RebuildChart(); }
void TMF::ButtonSaveChartCHDCHPctClick() {}
void TMF::PanelColorLineSeriesCHDCHUClick() {}
void TMF::PanelColor_ChartBackGroundClick() {}
void TMF::PanelColor_ChartGridClick() {}
