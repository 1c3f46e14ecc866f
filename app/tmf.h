#pragma once

#include <QWidget>

#include <memory>

class QTimer;
class ClientSocket;
namespace Ui {
class TMF;
}

struct LinkPart;
struct SupervisionPart;
struct SettingsPart;
struct ResultsPart;
struct StatusPart;
struct ChartPart;

// The main window: the component inventory of the form, the four timers and the socket. Each
// handler is a short call into the folder that owns the behaviour; the per-subsystem state lives in
// the parts below, each defined in its own part_*.h and wired in its own tmf_*.cpp.
class TMF : public QWidget {
    Q_OBJECT
public:
    explicit TMF(QWidget* parent = nullptr);
    ~TMF() override;

    Ui::TMF* ui;
    QTimer* Timer_100Hz;
    QTimer* TimerRdr;
    QTimer* TimerDTest;
    QTimer* TimerConnect;
    ::ClientSocket* ClientSocket;

    // Program routines that several subsystems call.
    void LoadSettings();
    void SaveSettings();
    void LoadResultsFile();
    void SaveResultsFile();
    void ResetResultsList();
    void RebuildChart();
    void RefreshStatus();

public slots:
    void Timer_100HzTimer();
    void TimerRdrTimer();
    void TimerDTestTimer();
    void TimerConnectTimer();
    void ClientSocketError(int kind, int& code);
    void BConnectClick();
    void BDisconnectClick();
    void ButtonKU_OnClick();
    void ButtonKU_OffClick();
    void ButtonDiv5_OnClick();
    void ButtonDiv5_OffClick();
    void ButtonDiv25_OnClick();
    void ButtonDiv25_OffClick();
    void ButtonDiv125_OnClick();
    void ButtonDiv125_OffClick();
    void Button_UScaleClick();
    void Button_UScale5Click();
    void Button_UScale25Click();
    void Button_UScale125Click();
    void ButtonSTARTClick();
    void ButtonSTOPClick();
    void ButtonSelfRezFileClick();
    void CheckBoxChartCHDCHPoinsClick();
    void ButtonSaveChartCHDCHPctClick();
    void PanelColorLineSeriesCHDCHUClick();
    void PanelColor_ChartBackGroundClick();
    void PanelColor_ChartGridClick();

protected:
    void closeEvent(QCloseEvent* event) override; // FormClose
    void paintEvent(QPaintEvent* event) override; // the footer mark

private:
    void FormClose();
    // Each part's construction, in its own tmf_*.cpp; called by the constructor in this order.
    void InitLink();
    void InitSupervision();
    void InitSettings();
    void InitResults();
    void InitStatus();
    void InitChart();

    std::unique_ptr<LinkPart> link_;
    std::unique_ptr<SupervisionPart> supervision_;
    std::unique_ptr<SettingsPart> settings_;
    std::unique_ptr<ResultsPart> results_;
    std::unique_ptr<StatusPart> status_;
    std::unique_ptr<ChartPart> chart_;
};

// The one main window; set before the constructor body runs, so code called from it may use MF.
extern TMF* MF;
