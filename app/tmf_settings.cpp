#include "part_settings.h"
#include "tmf.h"
#include "ui_tmf.h"

void TMF::InitSettings() { settings_ = std::make_unique<SettingsPart>(); }
void TMF::LoadSettings() {}
void TMF::SaveSettings() {}
