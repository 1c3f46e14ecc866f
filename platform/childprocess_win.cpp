#include "platform/childprocess.h"

#include "platform/windowsapi.h"

#include <QProcess>

namespace {

// One job for every child: it lives as long as this process, and the system closes it, killing what it
// holds, when this process ends.
HANDLE ChildrenJob() {
    static const HANDLE job = [] {
        const HANDLE made = CreateJobObjectW(nullptr, nullptr);
        if (made) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        }
        return made;
    }();
    return job;
}

} // namespace

void AskToEnd(QProcess& child, int) {
    child.terminate();
}

void AskSelfToEnd(int) {
    PostThreadMessageW(GetCurrentThreadId(), WM_CLOSE, 0, 0);
}

void EndWithThisProcess(QProcess& child) {
    QObject::connect(&child, &QProcess::started, &child, [&child] {
        const HANDLE job = ChildrenJob();
        if (!job) return;
        const HANDLE process =
            OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, DWORD(child.processId()));
        if (!process) return;
        AssignProcessToJobObject(job, process);
        CloseHandle(process);
    });
}
