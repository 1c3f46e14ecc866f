#pragma once

#include "app/stationevents.h"
#include "platform/journal.h"

#include <QElapsedTimer>

#include <memory>

// The event journal beside Settings.bin and the events that reach it, owned by the window.
struct JournalState {
    std::unique_ptr<EventJournal> Journal;
    std::unique_ptr<StationEvents> Events;
    QElapsedTimer Clock;
    bool SettingsSaveFailing = false;
};
