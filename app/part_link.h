#pragma once

#include "receiveloop.h"

#include <memory>

// The receive loop the window drives from its 5 ms timer.
struct LinkPart {
    std::unique_ptr<ReceiveLoop> Loop;
};
