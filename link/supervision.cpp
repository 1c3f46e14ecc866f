#include "link/supervision.h"

#include "link/devicestate.h"
#include "platform/reentryguard.h"

ConnectionSupervisor::ConnectionSupervisor(SupervisionHooks hooks, QObject* parent)
    : QObject(parent), hooks_(std::move(hooks)) {
    // The pause between close and re-open runs on a timer instead of blocking the window, which would
    // freeze it and stop the receive loop for that time.
    pause_.setSingleShot(true);
    pause_.setTimerType(Qt::PreciseTimer);
    pause_.setInterval(ReopenPauseMs);
    connect(&pause_, &QTimer::timeout, this, &ConnectionSupervisor::Reopen);
}

void ConnectionSupervisor::Connect() {
    // The operator's own open supersedes a re-open still waiting for its pause.
    pause_.stop();
    hooks_.Open(hooks_.Address(), InstrumentPort);
}

void ConnectionSupervisor::Disconnect() {
    pause_.stop();
    hooks_.Close();
}

void ConnectionSupervisor::WatchdogTick() {
    if (DevState.Link.SilenceCount < SilenceLimit) {
        ++DevState.Link.SilenceCount;
        return;
    }
    DevState.Link.LinkAlive = false;
    // Every tick of a lost link comes here; restarting a running timer would put the reconnection off
    // for ever.
    QTimer* timer = hooks_.ReconnectTimer();
    if (!timer->isActive()) timer->start();
}

void ConnectionSupervisor::ReconnectTick() {
    if (!hooks_.AutoConnect()) return;
    // A tick that comes while the last re-open still waits (a late tick after a modal box) would
    // close the socket between the pause and the open.
    if (pause_.isActive()) return;
    hooks_.Close();
    pause_.start();
}

void ConnectionSupervisor::Reopen() {
    const ReentryGuard guard(reopening_);
    if (!guard.Entered()) return;
    hooks_.Open(hooks_.Address(), InstrumentPort);
}
