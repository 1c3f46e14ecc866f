#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class TMF;

// The real station window, built offscreen the way the program starts it: a fresh DeviceState, the
// current directory a temporary folder holding the given Settings.bin, operator messages recorded
// instead of shown. Closing restores the directory and the message and dialog handlers.
class StationWindow {
public:
    StationWindow();
    // The folder made inside `parentFolder` rather than the system's temporary folder: on a disk of
    // the test's own, say.
    explicit StationWindow(const QString& parentFolder);
    StationWindow(const StationWindow&) = delete;
    StationWindow& operator=(const StationWindow&) = delete;
    ~StationWindow();

    bool Ready() const { return dir_.isValid(); }
    QString Path(const QString& name) const { return dir_.filePath(name); }
    // Writes Settings.bin and builds and shows the window; again after Close, as a new run of the
    // station in the same folder.
    void Open(const QByteArray& settingsBytes);
    // A first start: no Settings.bin in the folder.
    void OpenFirstTime();
    // Closes the window as the operator would and destroys it, without running the event loop in
    // between: what a window gets when the close arrives in the same pass as other work.
    void Close();

    TMF* Window() const { return window_.get(); }
    // The results list without its header line.
    QStringList DataLines() const;
    // How many lines that is, without copying them.
    qsizetype DataLineCount() const;
    const QStringList& Messages() const { return messages_; }
    // Yes/no questions asked, and the answers the operator gives to the next ones (yes once they run out).
    const QStringList& Questions() const { return questions_; }
    void AnswerNextQuestions(const QList<bool>& answers) { answers_ = answers; }

private:
    QTemporaryDir dir_;
    QString startDir_;
    QStringList messages_;
    QStringList questions_;
    QList<bool> answers_;
    std::unique_ptr<TMF> window_;
};
