#include "app/results_state.h"
#include "app/status_state.h"
#include "app/tmf.h"
#include "ui_tmf.h"

#include "results/resultsfile.h"
#include "ui/footermark.h"

#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include <functional>

namespace {

// Tells once that the window has been painted: the figures held back for it then come at once.
class FirstPaintWatch : public QObject {
public:
    FirstPaintWatch(QWidget* window, std::function<void()> painted)
        : QObject(window), painted_(std::move(painted)) {
        window->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint || event->type() == QEvent::UpdateRequest) {
            watched->removeEventFilter(this);
            // After this event's own paint is done.
            QTimer::singleShot(0, parent(), painted_);
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> painted_;
};

} // namespace

void TMF::InitStatus() {
    StatusWidgets w;
    w.Window = this;
    w.LabelIP = ui->LabelIP;
    w.LabelUState = ui->LabelUState;
    w.LabelModeState = ui->LabelModeState;
    w.Label_Qwelt_1 = ui->Label_Qwelt_1;
    w.Label_Qwelt_2 = ui->Label_Qwelt_2;
    w.Edit_Server_IP = ui->Edit_Server_IP;
    w.Label_Client_IP = ui->Label_Client_IP;
    w.BConnect = ui->BConnect;
    w.BDisconnect = ui->BDisconnect;
    w.CheckBoxAutoConnect = ui->CheckBoxAutoConnect;
    w.EditPASSWORD = ui->EditPASSWORD;
    w.RadioB_AUTO = ui->RadioB_AUTO;
    w.RadioB_HAND = ui->RadioB_HAND;
    w.ButtonKU_On = ui->ButtonKU_On;
    w.ButtonKU_Off = ui->ButtonKU_Off;
    w.Label_KU = ui->Label_KU;
    w.Label_Div5 = ui->Label_Div5;
    w.Label_Div25 = ui->Label_Div25;
    w.Label_Div125 = ui->Label_Div125;
    w.ButtonDiv5_On = ui->ButtonDiv5_On;
    w.ButtonDiv5_Off = ui->ButtonDiv5_Off;
    w.ButtonDiv25_On = ui->ButtonDiv25_On;
    w.ButtonDiv25_Off = ui->ButtonDiv25_Off;
    w.ButtonDiv125_On = ui->ButtonDiv125_On;
    w.ButtonDiv125_Off = ui->ButtonDiv125_Off;
    w.LabelEEKpCnt = ui->LabelEEKpCnt;
    w.LabelEEKpCntPnt = ui->LabelEEKpCntPnt;
    w.LabelEEKp80Pnt = ui->LabelEEKp80Pnt;
    w.LabelEEKpOvf = ui->LabelEEKpOvf;
    w.LabelLabelEEKpBftOvf = ui->LabelLabelEEKpBftOvf;
    w.ProgressBarEEKp = ui->ProgressBarEEKp;
    w.Label_AdcU = ui->Label_AdcU;
    w.Label_U = ui->Label_U;
    w.Edit_UScale = ui->Edit_UScale;
    w.Edit_UScale5 = ui->Edit_UScale5;
    w.Edit_UScale25 = ui->Edit_UScale25;
    w.Edit_UScale125 = ui->Edit_UScale125;
    w.Button_UScale = ui->Button_UScale;
    w.Button_UScale5 = ui->Button_UScale5;
    w.Button_UScale25 = ui->Button_UScale25;
    w.Button_UScale125 = ui->Button_UScale125;
    w.Label_UScale = ui->Label_UScale;
    w.Label_UScale5 = ui->Label_UScale5;
    w.Label_UScale25 = ui->Label_UScale25;
    w.Label_UScale125 = ui->Label_UScale125;
    w.LabelTEST4 = ui->LabelTEST4;
    w.ButtonSTART4 = ui->ButtonSTART4;
    w.ButtonSTOP4 = ui->ButtonSTOP4;
    w.Label_UEnd = ui->Label_UEnd;
    w.Label_TEnd = ui->Label_TEnd;
    w.Label_Time = ui->Label_Time;
    w.LabelPntTmStp = ui->LabelPntTmStp;
    w.Label_MesPrd = ui->Label_MesPrd;
    w.ComboBoxURange = ui->ComboBoxURange;
    w.EditDCHSelfEndU = ui->EditDCHSelfEndU;
    w.EditDCHSelfEndT = ui->EditDCHSelfEndT;
    w.ComboBoxDCHSelfEndT = ui->ComboBoxDCHSelfEndT;
    w.LabelTEST1 = ui->LabelTEST1;
    w.ButtonSTART1 = ui->ButtonSTART1;
    w.ButtonSTOP1 = ui->ButtonSTOP1;
    w.LabelSelfRezFile = ui->LabelSelfRezFile;
    w.LabelTstFName = ui->LabelTstFName;
    w.ButtonSelfRezFile = ui->ButtonSelfRezFile;
    w.LabelTEST2 = ui->LabelTEST2;
    w.ButtonSTART2 = ui->ButtonSTART2;
    w.ButtonSTOP2 = ui->ButtonSTOP2;
    w.ChartCHDCH = ui->ChartCHDCH;
    w.CheckBoxChartCHDCHPoins = ui->CheckBoxChartCHDCHPoins;
    w.PanelColor_ChartBackGround = ui->PanelColor_ChartBackGround;
    w.PanelColor_ChartGrid = ui->PanelColor_ChartGrid;
    w.PanelColorLineSeriesCHDCHU = ui->PanelColorLineSeriesCHDCHU;

    status_ = std::make_unique<StatusState>();
    status_->Refresh = std::make_unique<StatusRefresh>(w);
    new FirstPaintWatch(this, [this] {
        status_->Painted = true;
        RefreshStatus();
    });
}

void TMF::RefreshStatus() {
    // The timers are live while the constructor runs; a pass before the refresh exists has nothing to show.
    if (!status_) return;
    // The results file stays locked while it is chosen; a stop or an emptied instrument lets it go.
    results_->File.KeepLock();
    status_->Refresh->Run();
    const bool held = isVisible() && !status_->Painted && status_->Passes < StatusState::HeldPasses;
    if (!held) RefreshTestPanel();
    ++status_->Passes;
    status_->SinceLastPass.start();
    // After the pass, so that the texts published are those the window shows.
    if (!held) PublishStationState();
}

std::uint64_t TMF::RefreshPasses() const {
    return status_ ? status_->Passes : 0;
}

void TMF::TimerRdrTimer() {
    if (status_ && sender() == TimerRdr) {
        // A pass of its own: the frames, if any, are out of step; back to the plain period.
        status_->InStepWithFrames = false;
        if (TimerRdr->interval() != RefreshPeriodMs) TimerRdr->setInterval(RefreshPeriodMs);
    }
    RefreshStatus();
}

void TMF::RefreshWithFrame() {
    // Each wake of the event loop costs more than the refresh itself, and frames wake it anyway (an
    // instrument sends ten a second). So a refresh due within RefreshSlackMs runs in a frame's wake,
    // and the timer then waits RefreshSlackMs longer than its period, so that it stays behind the
    // frames. To fall in step, a frame in the second half of a period that the timer began takes the
    // pass early, once. The pass is stateless: one early changes nothing but when values show.
    if (!status_ || !TimerRdr->isActive()) return;
    const qint64 since =
        status_->SinceLastPass.isValid() ? status_->SinceLastPass.elapsed() : RefreshPeriodMs;
    if (since < (status_->InStepWithFrames ? RefreshPeriodMs - RefreshSlackMs : RefreshPeriodMs / 2)) return;
    RefreshStatus();
    status_->InStepWithFrames = true;
    TimerRdr->start(RefreshPeriodMs + RefreshSlackMs);
}

void TMF::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    QPainter painter(this);
    DrawFooterMark(painter, FooterMarkOrigin(ui->Label_Qwelt_1, this));
}
