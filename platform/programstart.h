#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// What a program needs of the system at its start and end, apart from the window.

// The program's arguments as typed: on Windows taken from the wide command line, so a folder named in
// any script survives; elsewhere as the system's locale decodes argv.
QStringList ProgramArguments(int argc, char** argv);

// A program without a console of its own (the station is a windowed program on Windows) writes its help,
// version and errors to the console it was started from, where there is one and its output goes
// nowhere else. Elsewhere nothing to do.
void UseParentConsole();

// The folder of the user's own data: XDG_DATA_HOME (when absolute) or ~/.local/share on Linux, the local
// application data folder on Windows.
QString UserDataHome();

// SIGINT and SIGTERM quit the event loop of a program without a window (the simulator), so it ends the
// normal way. On Windows: Ctrl+C, Ctrl+Break, the console closed, or a close request from another
// program. False when it cannot be installed.
bool QuitOnTerminationRequest();

// The receive buffer of a listening socket, which each accepted connection inherits.
void SetReceiveBufferBytes(qintptr socket, int bytes);
// Hands `size` bytes to a connected socket's system buffer without waiting (Qt's sockets are
// non-blocking) and without a signal should the peer be gone: how many it took, -1 on an error.
int SendWithoutWaiting(qintptr socket, const char* data, int size);

// Hands the pages of freed memory back to the system, after a start-up that passed a large file through
// several copies (glibc keeps them otherwise). Nothing to do where the allocator returns them itself.
void ReturnFreedMemory();
