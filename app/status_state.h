#pragma once

#include "statusrefresh.h"

#include <memory>

// The status refresh the window drives from its 200 ms timer and after each colour choice.
struct StatusState {
    std::unique_ptr<StatusRefresh> Refresh;
};
