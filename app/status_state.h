#pragma once

#include "ui/statusrefresh.h"

#include <QElapsedTimer>

#include <cstdint>
#include <memory>

// The status refresh the window drives from its 200 ms timer and after each colour choice.
struct StatusState {
    std::unique_ptr<StatusRefresh> Refresh;
    // Passes run since the window was built.
    std::uint64_t Passes = 0;
    QElapsedTimer SinceLastPass;
    // The last pass ran in a frame's wake, and the timer waits behind the frames (RefreshWithFrame).
    bool InStepWithFrames = false;
};
