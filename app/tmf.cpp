#include "app/tmf.h"

#include "app/analysis_state.h"
#include "app/chart_state.h"
#include "app/journal_state.h"
#include "app/link_state.h"
#include "app/publication_state.h"
#include "app/results_state.h"
#include "app/settings_state.h"
#include "app/stationoptions.h"
#include "app/status_state.h"
#include "app/supervision_state.h"
#include "app/testpanel_state.h"
#include "kvr7_version.h"
#include "platform/clientsocket.h"
#include "platform/dialogs.h"
#include "results/resultsfile.h"
#include "ui_tmf.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTabBar>
#include <QTimer>

#include <utility>

TMF* MF = nullptr;

namespace {

// The form names the families only: the layout was drawn for 11-pixel text, and a point size would
// follow the screen's dpi and clip the captions.
void UseLayoutFontSize(QWidget* widget) {
    QFont font = widget->font();
    font.setPixelSize(11);
    widget->setFont(font);
}

// The combo boxes' lists are fixed; their edit field only finds an item. A text that names one selects
// it; any other goes back to the text of the selected item, or to `noneText` with none selected. Queued,
// so that it comes after the box's own handling of the finished edit, which may select an item itself.
void KeepListFixed(QComboBox* box, const QString& noneText) {
    box->setInsertPolicy(QComboBox::NoInsert);
    QObject::connect(
        box->lineEdit(), &QLineEdit::editingFinished, box,
        [box, noneText] {
            const QString shown = box->currentIndex() >= 0 ? box->itemText(box->currentIndex()) : noneText;
            if (box->currentText() == shown) return;
            const int named =
                box->findText(box->currentText(), Qt::MatchFixedString | Qt::MatchCaseSensitive);
            if (named >= 0)
                box->setCurrentIndex(named);
            else
                box->setEditText(shown);
        },
        Qt::QueuedConnection);
}

QTimer* MakeTimer(QObject* owner, int intervalMs, bool running, Qt::TimerType type = Qt::CoarseTimer) {
    auto* timer = new QTimer(owner);
    timer->setInterval(intervalMs);
    timer->setTimerType(type); // taken at start
    if (running) timer->start();
    return timer;
}

} // namespace

TMF::TMF(QWidget* parent) : QWidget(parent), ui(new Ui::TMF) {
    MF = this;
    ui->setupUi(this);
    // The form cannot hold an edit text beside "no item selected": uic applies the index last and
    // that clears the text, so the texts shown at creation are set here.
    ui->ComboBoxURange->setEditText(QStringLiteral("3В"));
    ui->ComboBoxDCHSelfEndT->setEditText(QStringLiteral("ч"));
    KeepListFixed(ui->ComboBoxURange, QStringLiteral("3В"));
    KeepListFixed(ui->ComboBoxDCHSelfEndT, QStringLiteral("ч"));

    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(613, 599);
    UseLayoutFontSize(this);
    // Children that name their own family resolve the size on their own, so they need it too.
    UseLayoutFontSize(ui->Label2);
    UseLayoutFontSize(ui->Label63);
    UseLayoutFontSize(ui->MemoSelfRez);
    UseLayoutFontSize(ui->Memo_Settings);
    // Group frames drawn the classic way, the line through the middle of the title, which the layout
    // of the groups' contents assumes; the style is the group box's own and does not reach its children.
    if (QStyle* frames = QStyleFactory::create(QStringLiteral("Windows"))) {
        frames->setParent(this);
        for (QGroupBox* group : findChildren<QGroupBox*>())
            group->setStyle(frames);
    }
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    ui->PageControl->tabBar()->setDrawBase(false);
    // The caption is the instrument's name and nothing else; the version is told where the operator
    // looks for it without crowding the window: over the tab headers, right under the caption.
    ui->PageControl->tabBar()->setToolTip(QStringLiteral("Станция KvR7, версия " KVR7_VERSION));
    ui->PageControl->tabBar()->setStyleSheet(QStringLiteral(
        "QTabBar::tab { padding: 3px 10px; margin: 2px 1px 0 1px; border: 1px solid palette(mid);"
        " border-radius: 2px; background: palette(button); }"
        "QTabBar::tab:selected { background: palette(midlight); border-color: palette(dark); }"
        "QTabBar::tab:hover:!selected { background: palette(light); }"));
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(
            QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()));

    // The receive loop: 5 ms ticks while received bytes wait (the socket's read event starts it, the
    // loop stops it once they are taken), so a frame is answered within a tick of its arrival.
    Timer_100Hz = MakeTimer(this, 5, true, Qt::PreciseTimer);
    // Precise, so that a refresh that runs with a frame (RefreshWithFrame) is never more than its slack
    // early.
    TimerRdr = MakeTimer(this, RefreshPeriodMs, true, Qt::PreciseTimer);
    // The watchdog and the reconnection clock are timing the operator sees: 2.5 s to a lost link, 3 s between
    // dials.
    TimerDTest = MakeTimer(this, 100, true, Qt::PreciseTimer);
    TimerConnect = MakeTimer(this, 3000, false, Qt::PreciseTimer);
    ClientSocket = new ::ClientSocket(this);

    connect(Timer_100Hz, &QTimer::timeout, this, &TMF::Timer_100HzTimer);
    connect(TimerRdr, &QTimer::timeout, this, &TMF::TimerRdrTimer);
    // The watchdog's wakes run its ticks (tmf_supervision.cpp): every tick while the link is lost, and
    // the silent ticks counted at once while frames come.
    connect(TimerDTest, &QTimer::timeout, this, &TMF::WatchdogWake);
    connect(TimerConnect, &QTimer::timeout, this, &TMF::TimerConnectTimer);
    ClientSocket->OnError = [this](int kind, int& code) { ClientSocketError(kind, code); };

    const std::pair<QPushButton*, void (TMF::*)()> clicks[] = {
        {ui->BConnect, &TMF::BConnectClick},
        {ui->BDisconnect, &TMF::BDisconnectClick},
        {ui->ButtonKU_On, &TMF::ButtonKU_OnClick},
        {ui->ButtonKU_Off, &TMF::ButtonKU_OffClick},
        {ui->ButtonDiv5_On, &TMF::ButtonDiv5_OnClick},
        {ui->ButtonDiv5_Off, &TMF::ButtonDiv5_OffClick},
        {ui->ButtonDiv25_On, &TMF::ButtonDiv25_OnClick},
        {ui->ButtonDiv25_Off, &TMF::ButtonDiv25_OffClick},
        {ui->ButtonDiv125_On, &TMF::ButtonDiv125_OnClick},
        {ui->ButtonDiv125_Off, &TMF::ButtonDiv125_OffClick},
        {ui->Button_UScale, &TMF::Button_UScaleClick},
        {ui->Button_UScale5, &TMF::Button_UScale5Click},
        {ui->Button_UScale25, &TMF::Button_UScale25Click},
        {ui->Button_UScale125, &TMF::Button_UScale125Click},
        {ui->ButtonSTART1, &TMF::ButtonSTARTClick},
        {ui->ButtonSTART2, &TMF::ButtonSTARTClick},
        {ui->ButtonSTART4, &TMF::ButtonSTARTClick},
        {ui->ButtonSTOP1, &TMF::ButtonSTOPClick},
        {ui->ButtonSTOP2, &TMF::ButtonSTOPClick},
        {ui->ButtonSTOP4, &TMF::ButtonSTOPClick},
        {ui->ButtonSelfRezFile, &TMF::ButtonSelfRezFileClick},
        {ui->ButtonSaveChartCHDCHPct, &TMF::ButtonSaveChartCHDCHPctClick},
    };
    for (const auto& [button, handler] : clicks)
        connect(button, &QPushButton::clicked, this, handler);
    // clicked, not toggled: the settings load sets the mark itself and runs the handler only on a change.
    connect(ui->CheckBoxChartCHDCHPoins, &QCheckBox::clicked, this, &TMF::CheckBoxChartCHDCHPoinsClick);
    connect(ui->PanelColorLineSeriesCHDCHU, &ColorSwatch::clicked, this,
            &TMF::PanelColorLineSeriesCHDCHUClick);
    connect(ui->PanelColor_ChartBackGround, &ColorSwatch::clicked, this,
            &TMF::PanelColor_ChartBackGroundClick);
    connect(ui->PanelColor_ChartGrid, &ColorSwatch::clicked, this, &TMF::PanelColor_ChartGridClick);

    InitLink();
    InitSupervision();
    InitSettings();
    InitResults();
    InitStatus();
    InitChart();
    InitJournal();
    InitAnalysis();
    InitTestPanel();
    InitPublication();

    LoadSettings();
    LoadResultsFile();
    LoadTestIdentity();
    JournalResultsFileLoaded();
    RebuildChart();
}

TMF::~TMF() {
    // The socket is a child and dies after this body: its last error must not reach a half-destroyed window.
    ClientSocket->OnError = nullptr;
    SetDialogFolderMemory({});
    results_->File.ReleaseLock();
    delete ui;
    if (MF == this) MF = nullptr;
}

void TMF::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
}

void TMF::FormClose() {
    SaveSettings();
    JournalStationEnding();
    PublishStationState(true);
}
