#pragma once

#include <QStringList>

// State of the settings subsystem that the window owns.
struct SettingsState {
    // Messages of the settings file that are open right now. A save run while one of them is open
    // (its box runs a nested event loop) does not stack the same message a second time.
    QStringList OpenMessages;
};
