#include "platform/processcheck.h"

#include <cerrno>
#include <csignal>
#include <sys/types.h>

std::optional<bool> ProcessRunning(qint64 pid) {
    if (pid <= 0 || pid > 0x7fffffff) return std::nullopt;
    // Signal 0 checks that the process exists and sends nothing; another user's process answers EPERM.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) return true;
    if (errno == ESRCH) return false;
    return std::nullopt;
}
