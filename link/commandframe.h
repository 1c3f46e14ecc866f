#pragma once

#include <cstdint>

// Builds the command frame from DevState: the manual-control level, the pending one-shot requests
// (cleared here, as the frame that carries them is built), the task, the coefficients to store and the
// acknowledgement of the last record taken.
void BuildCommandFrame(bool manualLevel, std::uint8_t out[64]);
