#pragma once

#include "app/stationevents.h"
#include "platform/journal.h"
#include "platform/journalview.h"

#include <QElapsedTimer>
#include <QPointer>

#include <memory>

// The event journal beside Settings.bin and the events that reach it, owned by the window.
struct JournalState {
    std::unique_ptr<EventJournal> Journal;
    std::unique_ptr<StationEvents> Events;
    QElapsedTimer Clock;
    bool SettingsSaveFailing = false;
    // "Станция закрыта" is written: it stays the last line, whatever the closing link or timers report.
    bool Ended = false;
    // One journal window, read anew when asked for again.
    QPointer<JournalView> View;
};
