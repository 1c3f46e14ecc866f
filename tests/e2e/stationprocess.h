#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// The kvr7-station program run in a folder as an operator starts it there, offscreen: no screen, so no
// box it opens is ever answered. Killed if still running when the object goes.
class StationProcess {
public:
    explicit StationProcess(const QString& folder);
    ~StationProcess();
    StationProcess(const StationProcess&) = delete;
    StationProcess& operator=(const StationProcess&) = delete;

    bool Start(const QStringList& arguments = {});
    // SIGTERM, as the system ends it; true once it has exited normally with code 0.
    bool Terminate(QString& why);
    void Kill();
    bool Running() const { return process_.state() != QProcess::NotRunning; }
    int ExitCode() const { return process_.exitCode(); }
    bool ExitedNormally() const { return process_.exitStatus() == QProcess::NormalExit; }
    // What it printed so far (stdout and stderr).
    QByteArray Output();

private:
    QProcess process_;
    QByteArray output_;
};
