#pragma once

#include "platform/folderlock.h"

#include <QString>

#include <functional>

class StationApplication;
class TMF;

// Settings of the display platform, made before the application object exists. The window redraws small
// areas (a reading, a time) several times a second; with shared memory the X11 platform waits for the X
// server after each redraw of an area it has just shown, a round trip and a wake of two threads each time,
// which costs more than sending a label's pixels over the connection. An operator's own setting wins.
void PreparePlatform();

// The station's run once the application object exists: the folder lock, the window, the event loop.
// `built` is called with the window once it is built, before it is shown (the start-up benchmark watches
// its first paint there). Returns the process's exit code.
int RunStation(StationApplication& app, const std::function<void(TMF& window)>& built = {});

// Why a station does not start in `folder`: another one works there, or the lock cannot be taken.
QString FolderLockRefusedMessage(FolderLock::Result result, const QString& folder);
