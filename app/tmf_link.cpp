#include "part_link.h"
#include "tmf.h"
#include "ui_tmf.h"

void TMF::InitLink() { link_ = std::make_unique<LinkPart>(); }

void TMF::Timer_100HzTimer() {}
void TMF::ButtonKU_OnClick() {}
void TMF::ButtonKU_OffClick() {}
void TMF::ButtonDiv5_OnClick() {}
void TMF::ButtonDiv5_OffClick() {}
void TMF::ButtonDiv25_OnClick() {}
void TMF::ButtonDiv25_OffClick() {}
void TMF::ButtonDiv125_OnClick() {}
void TMF::ButtonDiv125_OffClick() {}
void TMF::Button_UScaleClick() {}
void TMF::Button_UScale5Click() {}
void TMF::Button_UScale25Click() {}
void TMF::Button_UScale125Click() {}
