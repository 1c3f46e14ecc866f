#include "part_supervision.h"
#include "tmf.h"
#include "ui_tmf.h"

void TMF::InitSupervision() { supervision_ = std::make_unique<SupervisionPart>(); }
void TMF::TimerDTestTimer() {}
void TMF::TimerConnectTimer() {}
void TMF::ClientSocketError(int, int& code) { code = 0; }
void TMF::BConnectClick() {}
void TMF::BDisconnectClick() {}
