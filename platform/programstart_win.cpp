#include "platform/programstart.h"

#include "platform/windowsapi.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QStandardPaths>

#include <cstdio>

#include <shellapi.h>
#include <winsock2.h>

namespace {

// A close request from another program comes as WM_CLOSE posted to the program's main thread
// (QProcess::terminate, taskkill): a program without windows has nothing else to receive it.
class CloseRequestFilter : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "windows_generic_MSG") return false;
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->message != WM_CLOSE || msg->hwnd) return false;
        QCoreApplication::quit();
        return true;
    }
};

// Runs on a thread of its own; the process ends on return from the console's close, so that one waits
// for the event loop a moment.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    if (event == CTRL_CLOSE_EVENT) Sleep(2000);
    return TRUE;
}

bool HasOutput(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    return handle && handle != INVALID_HANDLE_VALUE;
}

} // namespace

QStringList ProgramArguments(int, char**) {
    QStringList arguments;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return arguments;
    for (int i = 0; i < count; ++i)
        arguments << QString::fromWCharArray(wide[i]);
    LocalFree(wide);
    return arguments;
}

void UseParentConsole() {
    // Output already going somewhere (a pipe, a file) stays there.
    const bool out = HasOutput(STD_OUTPUT_HANDLE);
    const bool err = HasOutput(STD_ERROR_HANDLE);
    if (out && err) return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (!out) std::freopen("CONOUT$", "w", stdout);
    if (!err) std::freopen("CONOUT$", "w", stderr);
}

QString UserDataHome() {
    // %LOCALAPPDATA%: the user's own, not carried along to other PCs with a roaming profile.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

bool QuitOnTerminationRequest() {
    static CloseRequestFilter* filter = nullptr;
    if (!filter) {
        filter = new CloseRequestFilter;
        QCoreApplication::instance()->installNativeEventFilter(filter);
    }
    return SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void SetReceiveBufferBytes(qintptr socket, int bytes) {
    ::setsockopt(SOCKET(socket), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes);
}

// Windows raises no SIGPIPE.
int SendWithoutWaiting(qintptr socket, const char* data, int size) {
    return ::send(SOCKET(socket), data, size, 0);
}

// The Windows heap gives freed pages back by itself.
void ReturnFreedMemory() {}
