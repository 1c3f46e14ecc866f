#include "platform/application.h"

#include <QDialog>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t signalled = 0;

QPointer<QWidget>& Target() {
    static QPointer<QWidget> target;
    return target;
}

// Only async-signal-safe calls here: the boxes and the window are closed from the event loop.
void OnTerminationSignal(int) {
    const int savedErrno = errno;
    signalled = 1;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

// Boxes and dialogs wait in event loops of their own; closing them lets the handlers that opened them
// go on to their end, and the window's close then ends the main loop.
void CloseWhatWaits() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) dialog->reject();
    if (QWidget* window = Target()) window->close();
}

} // namespace

void InstallTerminationHandler() {
    if (signalPipe[0] >= 0) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
    for (int fd : signalPipe)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char buffer[16];
        while (::read(signalPipe[0], buffer, sizeof buffer) > 0) {
        }
        CloseWhatWaits();
    });

    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

void SetTerminationTarget(QWidget* window) {
    Target() = window;
}

bool TerminationRequested() {
    return signalled != 0;
}

void ClearTerminationRequest() {
    signalled = 0;
}
