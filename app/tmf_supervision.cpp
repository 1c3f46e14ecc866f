#include "supervision_state.h"
#include "tmf.h"
#include "ui_tmf.h"

#include "clientsocket.h"

void TMF::InitSupervision() {
    supervision_ = std::make_unique<SupervisionState>();
    // The hooks reach the socket, the timer and the controls only when called, once they all exist.
    SupervisionHooks hooks;
    hooks.Address = [this] { return ui->Edit_Server_IP->text(); };
    hooks.AutoConnect = [this] { return ui->CheckBoxAutoConnect->isChecked(); };
    hooks.Open = [this](const QString& address, std::uint16_t port) {
        ClientSocket->SetAddress(address);
        ClientSocket->SetPort(port);
        ClientSocket->Open();
    };
    hooks.Close = [this] { ClientSocket->Close(); };
    hooks.ReconnectTimer = [this] { return TimerConnect; };
    supervision_->Supervisor = std::make_unique<ConnectionSupervisor>(std::move(hooks));
}

void TMF::TimerDTestTimer() {
    supervision_->Supervisor->WatchdogTick();
}
void TMF::TimerConnectTimer() {
    supervision_->Supervisor->ReconnectTick();
}

// Socket errors are never shown: a failed or broken connection shows as silence.
void TMF::ClientSocketError(int, int& code) {
    code = 0;
}

void TMF::BConnectClick() {
    // On an open connection to another address this throws before anything changes, and the settings
    // are not saved; the application's exception display tells the operator.
    supervision_->Supervisor->Connect();
    SaveSettings();
}

void TMF::BDisconnectClick() {
    supervision_->Supervisor->Disconnect();
}
