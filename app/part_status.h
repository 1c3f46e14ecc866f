#pragma once

// State of the status subsystem that the window owns.
struct StatusPart {};
