#pragma once

// State of the connection supervision that the window owns.
struct SupervisionPart {};
