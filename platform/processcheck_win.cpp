/*
 * Tells whether a process id is in use by opening the process and reading its exit code.
 */
#include "platform/processcheck.h"

#include "platform/windowsapi.h"

std::optional<bool> ProcessRunning(qint64 pid) {
    if (pid <= 0 || pid > 0x7fffffff) return std::nullopt;
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    // OpenProcess reports an id that no process has as an invalid parameter; a refusal for another
    // reason, such as missing rights, stays unknown.
    if (!process) return ::GetLastError() == ERROR_INVALID_PARAMETER ? std::optional(false) : std::nullopt;
    DWORD code = 0;
    // An ended process can still be opened while somebody holds a handle to it, so opening alone
    // proves nothing.
    const BOOL known = ::GetExitCodeProcess(process, &code);
    ::CloseHandle(process);
    if (!known) return std::nullopt;
    return code == STILL_ACTIVE;
}
