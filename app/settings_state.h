#pragma once

#include <QStringList>

// State of the settings subsystem that the window owns.
struct SettingsState {
    // Messages of the settings file that are open right now. A save run while one of them is open
    // (its box runs a nested event loop) does not stack the same message a second time.
    QStringList OpenMessages;
    // The settings file could not be read and could not be kept aside either: it is not written over
    // until it can be (each save tries again), so that the operator's values are never lost.
    bool UnreadableInPlace = false;
};
