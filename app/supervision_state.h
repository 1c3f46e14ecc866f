#pragma once

#include "supervision.h"

#include <memory>

// State of the connection supervision that the window owns.
struct SupervisionState {
    std::unique_ptr<ConnectionSupervisor> Supervisor;
};
