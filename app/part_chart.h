#pragma once

// State of the chart subsystem that the window owns.
struct ChartPart {};
