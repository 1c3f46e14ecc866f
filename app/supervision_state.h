#pragma once

#include "link/supervision.h"
#include "link/watchdogpacer.h"

#include <QElapsedTimer>

#include <QString>

#include <memory>

// State of the connection supervision that the window owns.
struct SupervisionState {
    std::unique_ptr<ConnectionSupervisor> Supervisor;
    // The connect button's handler is running: an address message or a settings message is open.
    bool Connecting = false;
    // The last address text refused as no IPv4 literal: told once, not at every reconnection.
    QString RefusedAddress;
    // When TimerDTest wakes, on this clock.
    WatchdogPacer Pacer{ConnectionSupervisor::SilenceLimit};
    QElapsedTimer WatchdogClock;
};
