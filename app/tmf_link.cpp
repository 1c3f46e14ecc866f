#include "app/link_state.h"
#include "app/results_state.h"
#include "app/tmf.h"
#include "link/devicestate.h"
#include "link/frames.h"
#include "link/requests.h"
#include "platform/clientsocket.h"
#include "platform/linememo.h"
#include "platform/typedinput.h"
#include "results/resultsfile.h"
#include "ui_tmf.h"

#include <QTimer>

void TMF::InitLink() {
    link_ = std::make_unique<LinkState>();
    LinkHooks hooks;
    hooks.Read = [this](std::uint8_t* buffer, int max) { return ClientSocket->Receive(buffer, max); };
    hooks.Write = [this](const std::uint8_t* data, int size) { ClientSocket->Send(data, size); };
    // The acknowledgement goes out only after the record is in the file, on the disk, in the list and on
    // the chart; a record that could not be kept is not acknowledged and stays in the instrument.
    hooks.NewRecordLine = [this](const QString& line) {
        if (!results_->File.StoreRecordLine(ui->MemoSelfRez, line)) return RecordOutcome::NotStored;
        RebuildChart();
        return RecordOutcome::Stored;
    };
    hooks.RecordStored = [this](std::uint16_t index, std::int64_t ticks, std::uint16_t reading) {
        JournalRecordStored(index, ticks, reading);
        PublicationRecordStored();
    };
    hooks.ShowDevTicks = [this](const QString& text) { ui->Label_Time->setText(text); };
    hooks.LiveClock = [this](std::int64_t ticks) { InstrumentClockRead(ticks); };
    hooks.StopReconnect = [this] {
        TimerConnect->stop();
        WatchdogFed();
        link_->FrameInPass = true;
    };
    hooks.ManualLevel = [this] { return ui->RadioB_HAND->isChecked(); };
    link_->Clock.start();
    link_->AnswerWake.setSingleShot(true);
    link_->AnswerWake.setTimerType(Qt::PreciseTimer);
    connect(&link_->AnswerWake, &QTimer::timeout, this, &TMF::Timer_100HzTimer);
    hooks.NowMs = [this] { return link_->Clock.elapsed(); };
    hooks.WakeIn = [this](int ms) { link_->AnswerWake.start(ms); };
    link_->Loop = std::make_unique<ReceiveLoop>(std::move(hooks));
    // Bytes arriving are taken at once, so a frame is answered as soon as it is read and an upload runs
    // at the instrument's pace and the disk's. The 5 ms timer then paces what one pass could not take
    // (at most four frames a pass), and arrivals meanwhile wait for its tick, so a flood costs at most
    // one pass each 5 ms; it stops once nothing waits, so an idle station does not wake 200 times a
    // second for nothing.
    ClientSocket->OnRead = [this] {
        if (!Timer_100Hz->isActive()) Timer_100HzTimer();
    };
    ClientSocket->OnOpen = [this] {
        link_->Loop->DropPendingBytes();
        InstrumentConnectionOpened();
    };

    // Each character typed or pasted goes through the key filter, whatever the edit holds already. The
    // task edits take at most five typed characters; a maximum length of the edit itself would also cut
    // the texts that the settings load puts there.
    const auto numeric = [](QChar c) {
        QChar key = c;
        Edit_KeyPress_Point(key);
        return !key.isNull() && c.unicode() != 8; // backspace passes as a key, never as text
    };
    for (QLineEdit* edit : {ui->EditDCHSelfEndU, ui->EditDCHSelfEndT})
        TypedInputFilter::Install(edit, numeric, 5);
    for (QLineEdit* edit : {ui->Edit_UScale, ui->Edit_UScale5, ui->Edit_UScale25, ui->Edit_UScale125})
        TypedInputFilter::Install(edit, numeric);
}

void TMF::Timer_100HzTimer() {
    link_->Loop->Tick();
    // A tick inside a box that the pass opened returns at once; the pass decides once it is over.
    if (link_->Loop->InPass()) return;
    ObserveStationEvents();
    if (link_->FrameInPass) RefreshWithFrame();
    link_->FrameInPass = false;
    // Fewer bytes than a frame left over wait for the rest, whose arrival runs the loop again.
    if (link_->Loop->PendingBytes() < FrameSize && ClientSocket->BytesWaiting() <= 0)
        Timer_100Hz->stop();
    else if (!Timer_100Hz->isActive())
        Timer_100Hz->start();
}

void TMF::SendOwedAnswers() {
    if (link_ && !link_->Loop->InPass()) link_->Loop->SendOwedAnswers();
}

void TMF::ButtonKU_OnClick() {
    DevState.Requests.ReqKeyOn = true;
}
void TMF::ButtonKU_OffClick() {
    DevState.Requests.ReqKeyOff = true;
}
void TMF::ButtonDiv5_OnClick() {
    DevState.Requests.ReqDiv5On = true;
}
void TMF::ButtonDiv5_OffClick() {
    DevState.Requests.ReqDiv5Off = true;
}
void TMF::ButtonDiv25_OnClick() {
    DevState.Requests.ReqDiv25On = true;
}
void TMF::ButtonDiv25_OffClick() {
    DevState.Requests.ReqDiv25Off = true;
}
void TMF::ButtonDiv125_OnClick() {
    DevState.Requests.ReqDiv125On = true;
}
void TMF::ButtonDiv125_OffClick() {
    DevState.Requests.ReqDiv125Off = true;
}
void TMF::Button_UScaleClick() {
    DevState.Requests.ReqUScale = true;
}
void TMF::Button_UScale5Click() {
    DevState.Requests.ReqUScale5 = true;
}
void TMF::Button_UScale25Click() {
    DevState.Requests.ReqUScale25 = true;
}
void TMF::Button_UScale125Click() {
    DevState.Requests.ReqUScale125 = true;
}
