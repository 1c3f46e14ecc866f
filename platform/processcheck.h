#pragma once

#include <QtGlobal>

#include <optional>

// Whether a process of this machine with the id `pid` is running: true, false, or none where the system
// does not tell (no such right, an id that cannot be one). Only reads; it never signals the process.
std::optional<bool> ProcessRunning(qint64 pid);
