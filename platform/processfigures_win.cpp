/*
 * Asks Windows for this process's working set and processor times, and reads a socket that must
 * already be non-blocking.
 */
#include "platform/processfigures.h"

#include "platform/windowsapi.h"

#include <psapi.h>
#include <winsock2.h>

qint64 ResidentBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return -1;
    return qint64(counters.WorkingSetSize);
}

double ProcessorSeconds() {
    FILETIME created{}, exited{}, kernel{}, user{};
    // The creation and exit times go unused, but the call requires all four pointers.
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
    // A FILETIME is a 64-bit count of 100 ns units in two halves: high 1 and low 0 make 4294967296
    // ticks, about 429.5 s.
    const auto ticks = [](const FILETIME& t) { return (quint64(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return double(ticks(kernel) + ticks(user)) / 1e7;
}

qint64 ReceiveWithoutWaiting(qintptr socket, char* buffer, qint64 size) {
    // Qt's sockets are non-blocking: recv returns at once, SOCKET_ERROR (WSAEWOULDBLOCK) when empty.
    return ::recv(SOCKET(socket), buffer, int(size), 0);
}
