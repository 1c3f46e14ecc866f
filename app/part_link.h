#pragma once

// State of the link subsystem that the window owns.
struct LinkPart {};
