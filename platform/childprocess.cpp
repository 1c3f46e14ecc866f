/*
 * Signals a child or this process, and sets the kernel's parent-death signal in the child between
 * fork and exec.
 */
#include "platform/childprocess.h"

#include <QProcess>

#include <csignal>
#include <sys/prctl.h>
#include <sys/types.h>

void AskToEnd(QProcess& child, int signal) {
    ::kill(static_cast<pid_t>(child.processId()), signal);
}

void AskSelfToEnd(int signal) {
    std::raise(signal);
}

void EndWithThisProcess(QProcess& child) {
    child.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}
