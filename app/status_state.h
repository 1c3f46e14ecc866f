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
    // The shown window has been painted once. Until then a pass leaves out the running-test panel and the
    // state file, which read the whole list (a large share of a second at 10^6 lines), so that the window
    // shows first; at most HeldPasses passes, should no paint ever be seen.
    bool Painted = false;
    static constexpr std::uint64_t HeldPasses = 10;
};
