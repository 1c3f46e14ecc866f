/*
 * Hosts the real station window inside the test process, which means taking over process-wide
 * state: DevState, the current directory and the dialog handlers. Open writes the settings and
 * goes on to OpenFirstTime, which sets all this up and builds the window. Close destroys only the
 * window; directory and handlers stay until the destructor.
 */
#include "tests/e2e/stationwindow.h"

#include "app/tmf.h"
#include "link/devicestate.h"
#include "platform/dialogs.h"
#include "platform/linelistview.h"
#include "platform/messagebox.h"
#include "tests/e2e/e2edata.h"
#include "ui_tmf.h"

#include <QDir>

#include <algorithm>

StationWindow::StationWindow() : startDir_(QDir::currentPath()) {}

StationWindow::StationWindow(const QString& parentFolder)
    : dir_(parentFolder + QStringLiteral("/station-XXXXXX")), startDir_(QDir::currentPath()) {}

StationWindow::~StationWindow() {
    // The window goes first, while its handlers still work; they capture this. The directory is
    // left before dir_ removes it.
    window_.reset();
    SetMessageHandler({});
    SetQuestionHandler({});
    SetSaveDialogHandler({});
    QDir::setCurrent(startDir_);
}

void StationWindow::Open(const QByteArray& settingsBytes) {
    e2e::WriteFileBytes(Path(QStringLiteral("Settings.bin")), settingsBytes);
    OpenFirstTime();
}

void StationWindow::OpenFirstTime() {
    // All of this precedes the TMF constructor, so the window starts from fresh state in its own
    // folder.
    DevState = DeviceState{};
    QDir::setCurrent(dir_.path());
    SetMessageHandler([this](const QString& text) { messages_.append(text); });
    SetQuestionHandler([this](const QString& text) {
        questions_.append(text);
        // Given the single answer false, the first question gets no and the second yes.
        return answers_.isEmpty() || answers_.takeFirst();
    });
    window_ = std::make_unique<TMF>();
    window_->show();
}

void StationWindow::Close() {
    if (!window_) return;
    window_->close();
    window_.reset();
}

qsizetype StationWindow::DataLineCount() const {
    // An empty list would give -1 without the max.
    return window_ ? std::max<qsizetype>(0, window_->ui->MemoSelfRez->Count() - 1) : 0;
}

QStringList StationWindow::DataLines() const {
    if (!window_) return {};
    return window_->ui->MemoSelfRez->Lines().mid(1);
}
