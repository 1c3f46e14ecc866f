#include "part_results.h"
#include "tmf.h"
#include "ui_tmf.h"

void TMF::InitResults() { results_ = std::make_unique<ResultsPart>(); }
void TMF::LoadResultsFile() {}
void TMF::SaveResultsFile() {}
void TMF::ResetResultsList() {}
void TMF::ButtonSTARTClick() {}
void TMF::ButtonSTOPClick() {}
void TMF::ButtonSelfRezFileClick() {}
