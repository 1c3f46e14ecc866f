#pragma once

// State of the results subsystem that the window owns: none beyond the memo, which is the list itself.
struct ResultsPart {};
