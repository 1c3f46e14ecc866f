#pragma once

#include "link/receiveloop.h"

#include <QElapsedTimer>
#include <QTimer>

#include <memory>

// The receive loop the window drives from its receive timer, which ticks while received bytes wait.
struct LinkState {
    std::unique_ptr<ReceiveLoop> Loop;
    // A valid frame came in the pass now running: its wake may carry the status refresh.
    bool FrameInPass = false;
    // The loop's clock, and the wake for answers it holds back while a record waits.
    QElapsedTimer Clock;
    QTimer AnswerWake;
};
