#pragma once

#include <QApplication>

#include <exception>

class QWidget;

// The application object: an exception that escapes an event handler is shown with the standard
// exception display and the program goes on.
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

// SIGTERM and SIGINT close `window` the normal way, so its close handling runs.
void CloseOnTerminationSignals(QWidget* window);
