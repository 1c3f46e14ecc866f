#pragma once

#include <QtGlobal>

// Figures of this process, for measurements and the tests that bound them.

// Resident memory (the working set on Windows); -1 when the system does not tell.
qint64 ResidentBytes();
// Processor time used so far, user and system together.
double ProcessorSeconds();
// Takes what has arrived on a connected socket without waiting and without Qt knowing: up to `size`
// bytes, 0 or less when nothing is there.
qint64 ReceiveWithoutWaiting(qintptr socket, char* buffer, qint64 size);
