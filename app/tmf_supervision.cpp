#include "app/link_state.h"
#include "app/supervision_state.h"
#include "app/tmf.h"
#include "ui_tmf.h"

#include "link/devicestate.h"

#include "platform/clientsocket.h"
#include "platform/messagebox.h"
#include "platform/reentryguard.h"

namespace {
QString NotAnAddressMessage(QString address) {
    // Control characters (a NUL, say) shown as a mark, not as nothing.
    for (QChar& c : address)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) c = u'\uFFFD';
    return QStringLiteral(
               "  Адрес прибора «%1» не является IPv4-адресом (четыре числа от 0 до 255 через точку, "
               "например 192.168.0.10). Исправьте его на вкладке «Настройки».")
        .arg(address);
}
} // namespace

void TMF::InitSupervision() {
    supervision_ = std::make_unique<SupervisionState>();
    // The hooks reach the socket, the timer and the controls only when called, once they all exist.
    SupervisionHooks hooks;
    hooks.Address = [this] { return ui->Edit_Server_IP->text(); };
    hooks.AutoConnect = [this] { return ui->CheckBoxAutoConnect->isChecked(); };
    hooks.Open = [this](const QString& address, std::uint16_t port) {
        // An address that is no IPv4 literal is never dialled; the operator hears why once for each
        // text, and the connection controls stay as they are.
        if (!IsIpv4Literal(address)) {
            if (supervision_->RefusedAddress != address) {
                supervision_->RefusedAddress = address;
                ShowMessage(NotAnAddressMessage(address));
            }
            return;
        }
        supervision_->RefusedAddress.clear();
        ClientSocket->SetAddress(address);
        ClientSocket->SetPort(port);
        ClientSocket->Open();
    };
    hooks.Close = [this] { ClientSocket->Close(); };
    hooks.ReconnectTimer = [this] { return TimerConnect; };
    supervision_->Supervisor = std::make_unique<ConnectionSupervisor>(std::move(hooks));

    // The tick grid begins here; the timer, running since its creation, begins it again with it.
    supervision_->WatchdogClock.start();
    supervision_->Pacer.Start(0);
    TimerDTest->start(WatchdogPacer::PeriodMs);
}

void TMF::WatchdogFed() {
    supervision_->Pacer.Fed(supervision_->WatchdogClock.elapsed());
}

void TMF::WatchdogWake() {
    const qint64 now = supervision_->WatchdogClock.elapsed();
    // The ticks in between only count; the last, the handler's own, also looks at what they changed.
    if (const int due = supervision_->Pacer.Wake(now); due > 0) {
        for (int tick = 1; tick < due; ++tick)
            supervision_->Supervisor->WatchdogTick();
        TimerDTestTimer();
    }
    const WatchdogPacer::Next next = supervision_->Pacer.After(now, DevState.Link.SilenceCount);
    if (next.Restart || !TimerDTest->isActive()) TimerDTest->start(static_cast<int>(next.IntervalMs));
}

void TMF::TimerDTestTimer() {
    supervision_->Supervisor->WatchdogTick();
    // Not inside a receive pass that a box interrupted: its frame is only half decoded.
    if (!link_->Loop->InPass()) ObserveStationEvents();
}
void TMF::TimerConnectTimer() {
    supervision_->Supervisor->ReconnectTick();
}

// Socket errors are never shown: a failed or broken connection shows as silence.
void TMF::ClientSocketError(int, int& code) {
    code = 0;
}

void TMF::BConnectClick() {
    const ReentryGuard guard(supervision_->Connecting);
    if (!guard.Entered()) return;
    // On an open connection to another address this throws before anything changes, and the settings
    // are not saved; the application's exception display tells the operator.
    supervision_->Supervisor->Connect();
    SaveSettings();
}

void TMF::BDisconnectClick() {
    supervision_->Supervisor->Disconnect();
}
