#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// The instrument simulator run as a child process on its own loopback address, port 5003, with its
// event log (--verbose) kept for the test to read.
class SimProcess {
public:
    SimProcess() = default;
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;
    // A simulator still running when the test fails is killed, so no port stays taken.
    ~SimProcess();

    // True once the simulator says it listens; otherwise `why` holds what it printed.
    bool Start(const QString& program, const QString& address, const QStringList& options, QString& why);
    // SIGTERM, as an operator would end it; true once it has exited cleanly and printed its summary.
    bool Stop(QString& why);

    // The summary line's figures; -1 until Stop has read them.
    struct Totals {
        qint64 FramesSent = -1;
        qint64 FramesAnswered = -1;
        qint64 RecordsStored = -1;
        qint64 Preloaded = -1;
        qint64 RecordsAcknowledged = -1;
        qint64 Connections = -1;
    };
    const Totals& Summary() const { return totals_; }
    const QByteArray& Log() const { return log_; }
    // How many lines of the log contain `phrase`.
    int CountInLog(const QByteArray& phrase) const;

private:
    QProcess process_;
    QByteArray log_;
    Totals totals_;
};
