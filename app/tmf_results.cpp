#include "analysis/criterion.h"
#include "app/results_state.h"
#include "app/settingsfile.h"
#include "app/stationoptions.h"
#include "app/tmf.h"
#include "link/devicestate.h"
#include "platform/clientsocket.h"
#include "platform/folderlock.h"
#include "platform/journal.h"
#include "platform/reentryguard.h"
#include "results/resultsfile.h"
#include "results/stationstate.h"
#include "results/testcontrol.h"
#include "ui_tmf.h"

#include <QDir>

void TMF::InitResults() {
    results_ = std::make_unique<ResultsState>();
    // What the station finds done to the results file goes to the journal, and to the operator in a box.
    results_->File.SetNoticeSink([this](const ResultsNotice& notice) {
        if (!notice.Journal.isEmpty()) AddJournalLine(notice.Journal);
        ShowResultsNotice(notice);
    });
    // Every file the station keeps in its working folder, so none is taken as a results file.
    const QDir folder = QDir::current();
    QStringList own = {SettingsFilePath(folder.path()), folder.filePath(StationOptions::FileName()),
                       folder.filePath(StationStateFileName), folder.filePath(EventJournal::FileName()),
                       folder.filePath(FolderLock::FileName)};
    for (int n = 1; n <= EventJournal::KeptOldFiles; ++n)
        own << folder.filePath(EventJournal::FileName() + u'.' + QString::number(n));
    results_->File.SetStationOwnFiles(own);
}

ResultsFile& TMF::Results() {
    return results_->File;
}

void TMF::LoadResultsFile() {
    results_->File.Load(ui->MemoSelfRez);
}
void TMF::SaveResultsFile() {
    results_->File.Save(ui->MemoSelfRez);
}
void TMF::ResetResultsList() {
    ::ResetResultsList(ui->MemoSelfRez);
}

void TMF::ButtonSTARTClick() {
    const ReentryGuard guard(results_->Starting);
    if (!guard.Entered()) return;
    AcceptanceCriterion criterion;
    if (!EnteredCriterion(criterion)) return;
    if (!ConfirmTestStart(ui->MemoSelfRez)) return;
    KeepTestIdentityAtStart();
    JournalTestStartRequested();
    RequestTestStart(ui->MemoSelfRez);
    SaveSettings();
}

void TMF::ButtonSTOPClick() {
    const ReentryGuard guard(results_->Stopping);
    if (!guard.Entered()) return;
    RequestTestStop();
    AddJournalLine(
        QStringLiteral("Оператор прекращает испытание на приборе %1").arg(ClientSocket->Address()) +
        TestNameForJournal());
    SaveSettings();
}

// The choice keeps its own guard against a second click while its dialog is open.
void TMF::ButtonSelfRezFileClick() {
    const QString before = DevState.Files.SelfRezFileName;
    const bool duringTest = DevState.Telemetry.TestRunning || DevState.Telemetry.DevMode == 5;
    results_->File.Choose(this, ui->MemoSelfRez);
    // A file chosen anew holds no test yet; the identity comes with the next start. Chosen during a test,
    // the file goes on with it: its identity, if it has one, is the test's.
    if (!DevState.Files.SelfRezFileName.isEmpty()) {
        if (duringTest)
            LoadTestIdentity();
        else
            ForgetTestIdentity();
    }
    JournalResultsFileChoice(before);
    // A record waiting for a file is sent again as soon as its answer goes out.
    if (!DevState.Files.SelfRezFileName.isEmpty()) SendOwedAnswers();
}
