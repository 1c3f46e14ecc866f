#include "resultsfile.h"
#include "testcontrol.h"
#include "tmf.h"
#include "ui_tmf.h"

void TMF::LoadResultsFile() {
    ::LoadResultsFile(ui->MemoSelfRez);
}
void TMF::SaveResultsFile() {
    ::SaveResultsFile(ui->MemoSelfRez);
}
void TMF::ResetResultsList() {
    ::ResetResultsList(ui->MemoSelfRez);
}

void TMF::ButtonSTARTClick() {
    if (!ConfirmTestStart(ui->MemoSelfRez)) return;
    RequestTestStart(ui->MemoSelfRez);
    SaveSettings();
}

void TMF::ButtonSTOPClick() {
    RequestTestStop();
    SaveSettings();
}

// The choice keeps its own guard against a second click while its dialog is open.
void TMF::ButtonSelfRezFileClick() {
    ChooseResultsFile(this, ui->MemoSelfRez);
}
