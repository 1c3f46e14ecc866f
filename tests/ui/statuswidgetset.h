#pragma once

#include "ui/statuswidgets.h"

#include <QWidget>

#include <memory>

// A hand-built stand-in for the window: every control the status refresh uses, with the design states
// of the form (captions, enabled states, "1" in the entries, no item selected, automatic mode).
class StatusWidgetSet {
public:
    StatusWidgetSet();
    ~StatusWidgetSet();

    QWidget& Window() { return *window_; }
    StatusWidgets Widgets;

private:
    std::unique_ptr<QWidget> window_;
};
