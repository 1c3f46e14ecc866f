#pragma once

#include "results/resultsfile.h"

// State of the test control handlers that the window owns.
struct ResultsState {
    // The results file and its lock; its notices go to the window's journal and boxes.
    ResultsFile File;
    // The start's question or a settings message of the start or the stop is open; timers keep running
    // under it, and the handler may not run again on top.
    bool Starting = false;
    bool Stopping = false;
};
