#pragma once

#include <QApplication>

#include <exception>

class QWidget;

// The application object: an exception that escapes an event handler is shown with the standard
// exception display and the program goes on. Qt's own dialogs and buttons speak Russian, as the window
// does, where Qt's Russian translations are installed.
class StationApplication : public QApplication {
    Q_OBJECT
public:
    StationApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The standard exception display (modal, through ShowMessage). A thrown object that is not an
// exception is shown as an exception with an empty message.
void ShowException(const std::exception& e);
void ShowUnknownException();

// SIGTERM and SIGINT end the station the normal way from the moment this is installed, before anything
// can wait for the operator: a message, question or dialog box that waits is closed (a question answers
// no), no box opens after it, and the window named by SetTerminationTarget closes, so its close
// handling runs.
void InstallTerminationHandler();
void SetTerminationTarget(QWidget* window);
// A termination signal has come (also before the event loop has taken it).
bool TerminationRequested();
// Tests raise the signal more than once in one process: the next one is a new request.
void ClearTerminationRequest();
