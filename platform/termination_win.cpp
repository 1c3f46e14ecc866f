#include "platform/application.h"

#include "platform/windowsapi.h"

#include <QAbstractNativeEventFilter>
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <atomic>

// Windows has no SIGTERM. What ends a station there the way SIGTERM does on Linux: a close request
// from another program (WM_CLOSE posted to the program's thread or to one of its windows, as Task
// Manager, taskkill without /F and QProcess::terminate send it), the end of the session (log-off,
// shut-down: WM_QUERYENDSESSION, WM_ENDSESSION) and the console's own events (Ctrl+C, Ctrl+Break, the
// console closed) for a station attached to one. The operator closing a window or box with its close
// button or Alt+F4 comes as WM_SYSCOMMAND first and stays the operator's own close.

namespace {

std::atomic<bool> signalled{false};
std::atomic<bool> closed{false};
bool operatorClosing = false;

QPointer<QWidget>& Target() {
    static QPointer<QWidget> target;
    return target;
}

// Boxes and dialogs wait in event loops of their own; closing them lets the handlers that opened them
// go on to their end, and the window's close then ends the main loop.
void CloseWhatWaits() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) dialog->reject();
    if (QWidget* window = Target()) window->close();
    closed = true;
}

void Request() {
    signalled = true;
    QMetaObject::invokeMethod(qApp, &CloseWhatWaits, Qt::QueuedConnection);
}

class CloseRequestFilter : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override {
        if (type != "windows_generic_MSG") return false;
        const MSG* msg = static_cast<const MSG*>(message);
        switch (msg->message) {
        case WM_SYSCOMMAND:
            if ((msg->wParam & 0xFFF0) == SC_CLOSE) operatorClosing = true;
            return false;
        case WM_CLOSE:
            if (msg->hwnd && operatorClosing) {
                operatorClosing = false;
                return false;
            }
            Request();
            if (result) *result = 0;
            return true;
        case WM_QUERYENDSESSION:
            // Asked before the session ends: everything is closed and written now, while the system
            // still waits; the answer is yes.
            if (!signalled) {
                signalled = true;
                CloseWhatWaits();
            }
            return false;
        case WM_ENDSESSION:
            // The process is ended when this returns: close now if the question above did not come.
            if (msg->wParam && !closed) {
                signalled = true;
                CloseWhatWaits();
            }
            return false;
        default:
            return false;
        }
    }
};

// Runs on a thread of its own: the window is closed by the main thread, which this waits for where the
// system ends the process on return (the console closed, log-off, shut-down), up to the few seconds the
// system allows.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    Request();
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        for (int waited = 0; waited < 4500 && !closed; waited += 50)
            Sleep(50);
    return TRUE;
}

} // namespace

void InstallTerminationHandler() {
    static CloseRequestFilter* filter = nullptr;
    if (filter) return;
    filter = new CloseRequestFilter;
    qApp->installNativeEventFilter(filter);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void SetTerminationTarget(QWidget* window) {
    Target() = window;
}

bool TerminationRequested() {
    return signalled;
}

void ClearTerminationRequest() {
    signalled = false;
    closed = false;
}
