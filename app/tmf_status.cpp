#include "part_status.h"
#include "tmf.h"
#include "ui_tmf.h"

#include <QPaintEvent>

void TMF::InitStatus() { status_ = std::make_unique<StatusPart>(); }
void TMF::RefreshStatus() {}
void TMF::TimerRdrTimer() { RefreshStatus(); }
void TMF::paintEvent(QPaintEvent* event) { QWidget::paintEvent(event); }
