#pragma once

// State of the results subsystem that the window owns.
struct ResultsPart {};
