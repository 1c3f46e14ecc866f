#pragma once

class LineListView;

// The DevState side of the start and stop buttons; the window saves the settings after each. The
// requests go out with the next command frame, which clears them.

// Resets the results list to its header, asks for each divider on or off as the chosen range needs
// it, and asks for the start.
void RequestTestStart(LineListView* list);

// Asks for the stop and for all three dividers off.
void RequestTestStop();
