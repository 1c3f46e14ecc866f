#pragma once

#include <QDateTime>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QLineEdit;
class QMenu;

class QTimer;
class ClientSocket;
namespace Ui {
class TMF;
}

struct LinkState;
struct SupervisionState;
struct SettingsState;
struct ResultsState;
struct StatusState;
struct ChartState;
struct JournalState;
struct AnalysisState;
struct PublicationState;
struct TestReportSource;
struct TestPanelState;
struct TestIdentity;
class StationOptions;
class ResultsFile;
struct InstrumentTask;
struct StationStateRecord;
struct PublishedInputs;
struct Reading;
struct ReadingList;
struct TestSummary;
struct AcceptanceCriterion;
struct CriterionDecision;

// The main window: the component inventory of the form, the four timers and the socket. Each
// handler is a short call into the folder that owns the behaviour; what each subsystem keeps for the
// window lives in the records below, each defined in its own *_state.h and wired in its own tmf_*.cpp.
class TMF : public QWidget {
    Q_OBJECT
public:
    // The status refresh's period, and how much earlier or later than it a pass may run to share the
    // wake of a frame (RefreshWithFrame).
    static constexpr int RefreshPeriodMs = 200;
    static constexpr int RefreshSlackMs = 10;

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
    // The results file the window writes, and its lock.
    ResultsFile& Results();
    void RebuildChart();
    void RefreshStatus();
    // Status refresh passes run so far: the pace the operator sees, for the window's tests.
    std::uint64_t RefreshPasses() const;

    // The test summary and the export, for the context menus of the results list and the chart.
    void AddAnalysisMenuEntries(QMenu& menu);
    // The chart's opening view ("Открывать испытание целиком"), kept in the additions' settings.
    void AddChartViewMenuEntries(QMenu& menu);
    void SetChartOpensWholeTest(bool wholeTest);
    // The summary's end voltage, fitted curve and band laid over the chart, each time it is taken anew.
    void ShowProjectionOnChart(const TestSummary& summary);
    // The calendar (PC) time of a reading's instrument time in days, by the offset of the connection
    // whose clock produced it; none when no connection of this run can tell.
    std::optional<QDateTime> ReadingCalendarTime(double instrumentDays) const;
    // The calendar time of an instrument time still to come (a projection), by the newest connection.
    std::optional<QDateTime> ForecastCalendarTime(double instrumentDays) const;
    // The task the instrument holds, as far as this run has heard from it.
    InstrumentTask InstrumentTaskNow() const;
    QString TestSummaryText() const;
    // The list as it is now, for the summary window's PDF report.
    TestReportSource TestReportOfList() const;
    // The identity of the test whose readings the list holds; none when not known.
    const TestIdentity* CurrentTestIdentity() const;
    // Summaries the running-test panel has taken, for the window's tests.
    std::uint64_t TestPanelSummaries() const;
    // The running decision of the test's acceptance criterion (undecided without one), and the notices
    // of a decision given in this run.
    const CriterionDecision& CriterionDecisionNow() const;
    int CriterionNoticesGiven() const;
    // The criterion as entered; false, with the operator told why, when its numbers cannot be judged.
    bool EnteredCriterion(AcceptanceCriterion& criterion);
    // The readings the panel's last summary covered (0 before the first), to see how far it trails.
    qsizetype TestPanelSummaryReadings() const;
    // The settings of the additions, beside Settings.bin.
    StationOptions& Options();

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
    void ShowTestSummary();
    void ExportResultsCsv();
    // The journal's recent lines and its path, read-only.
    void ShowJournal();

protected:
    void closeEvent(QCloseEvent* event) override; // FormClose
    void paintEvent(QPaintEvent* event) override; // the footer mark

private:
    void FormClose();
    // After a receive pass: the status refresh, when it is due within its slack, runs now.
    void RefreshWithFrame();
    // A wake of TimerDTest: the watchdog ticks due since the last, then the next wake.
    void WatchdogWake();
    // A valid frame: the watchdog's count went back to 0.
    void WatchdogFed();
    // Answers held back while a record waited go out now (the record can be taken).
    void SendOwedAnswers();
    // Each subsystem's wiring, in its own tmf_*.cpp; called by the constructor in this order.
    void InitLink();
    void InitSupervision();
    void InitSettings();
    void InitResults();
    void InitStatus();
    void InitChart();
    void InitJournal();

    // The event journal (tmf_journal.cpp): lines of the window's own events, and the events read from
    // DevState after each receive pass and watchdog tick.
    void AddJournalLine(const QString& text);
    // The identity of the test for its journal lines (", объект «...»"), empty when none.
    QString TestNameForJournal() const;
    void ObserveStationEvents();
    void JournalRecordStored(std::uint16_t index, std::int64_t ticks, std::uint16_t reading);
    void JournalResultsFileLoaded();
    void JournalTestStartRequested();
    void JournalResultsFileChoice(const QString& before);
    void JournalStationEnding();
    // A failed save of Settings.bin once per episode (`failure` its message), and the next good one.
    void JournalSettingsSave(const QString& failure);
    // An unreadable Settings.bin kept under another name.
    void JournalSettingsKeptAside(const QString& keptPath);
    void InitAnalysis();
    // The running test at a glance and the test's identity (tmf_testpanel.cpp).
    void InitTestPanel();
    void RefreshTestPanel();
    // The results list's readings, kept up with the list for the test panel and the state file alike:
    // one copy, 16 bytes a reading.
    const ReadingList& ListReadings();
    void LoadTestIdentity();
    void ForgetTestIdentity();
    // Told where the object or the note is typed when what is typed or pasted goes past its limit.
    void TestIdentityTooLong(QLineEdit* edit);
    void KeepTestIdentityAtStart();
    void RetryTestIdentityWrite();
    void ShowCriterionEntry(const AcceptanceCriterion& criterion);
    void CriterionKindChosen();
    void RefreshCriterion();
    void CriterionDecided(const AcceptanceCriterion& criterion, const CriterionDecision& decision);
    // The state file in the working folder (tmf_stationstate.cpp): offered after each status refresh,
    // written at once with `closing`.
    void InitPublication();
    void PublishStationState(bool closing = false);
    void PublicationRecordStored();
    void TrackPublishedLinkAndMode();
    void UpdatePublishedProjection(const std::vector<Reading>& readings, std::uint64_t revision,
                                   const std::optional<double>& endVolts, bool now);
    StationStateRecord StationStateNow(bool closing);
    void PublishTestEnd(bool closing, StationStateRecord& record);
    PublishedInputs PublishedInputsNow() const;
    // Spans of the instrument's clock seen in this run whose rate is known: the calendar times of readings
    // follow them.
    std::size_t InstrumentClockSpans() const;
    // The receive loop's and the socket's news for the calendar time of readings.
    void InstrumentClockRead(std::int64_t ticks);
    void InstrumentConnectionOpened();

    std::unique_ptr<LinkState> link_;
    std::unique_ptr<SupervisionState> supervision_;
    std::unique_ptr<SettingsState> settings_;
    std::unique_ptr<ResultsState> results_;
    std::unique_ptr<StatusState> status_;
    std::unique_ptr<ChartState> chart_;
    std::unique_ptr<JournalState> journal_;
    std::unique_ptr<AnalysisState> analysis_;
    std::unique_ptr<TestPanelState> testPanel_;
    std::unique_ptr<StationOptions> options_;
    std::unique_ptr<PublicationState> publication_;
};

// The one main window; set before the constructor body runs, so code called from it may use MF.
extern TMF* MF;
