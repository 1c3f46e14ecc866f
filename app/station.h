#pragma once

#include <functional>

class StationApplication;
class TMF;

// The station's run once the application object exists: the folder lock, the window, the event loop.
// `built` is called with the window once it is built, before it is shown (the start-up benchmark watches
// its first paint there). Returns the process's exit code.
int RunStation(StationApplication& app, const std::function<void(TMF& window)>& built = {});
