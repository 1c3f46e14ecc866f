#pragma once

class QProcess;

// What a program does to another program it started (the tests to the station and the simulator).

// Asks the child to end the way the system asks a program to: the signal (SIGTERM, SIGINT) on Linux; on
// Windows, which has no such signals, a close request (WM_CLOSE to its main thread and its windows).
void AskToEnd(QProcess& child, int signal);
// The same request made to this very process.
void AskSelfToEnd(int signal);

// The child is killed when this process ends in any way, so a test killed by its watchdog leaves no
// simulator holding an address: PR_SET_PDEATHSIG on Linux, a job object that kills what it holds when
// it closes on Windows. Called before the child is started.
void EndWithThisProcess(QProcess& child);
