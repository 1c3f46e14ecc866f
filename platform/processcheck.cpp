#include "platform/processcheck.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <sys/types.h>
#endif

std::optional<bool> ProcessRunning(qint64 pid) {
    if (pid <= 0 || pid > 0x7fffffff) return std::nullopt;
#if defined(_WIN32)
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process) return ::GetLastError() == ERROR_INVALID_PARAMETER ? std::optional(false) : std::nullopt;
    DWORD code = 0;
    const BOOL known = ::GetExitCodeProcess(process, &code);
    ::CloseHandle(process);
    if (!known) return std::nullopt;
    return code == STILL_ACTIVE;
#else
    // Signal 0 checks that the process exists and sends nothing; another user's process answers EPERM.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) return true;
    if (errno == ESRCH) return false;
    return std::nullopt;
#endif
}
