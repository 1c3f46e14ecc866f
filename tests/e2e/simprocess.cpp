/*
 * Runs the simulator as a child process and follows it through its stderr, which a signal handler
 * appends to log_ whenever the event loop turns. Start waits on that log for the listening
 * message, and CountInLog searches it. Stop ends the child, collects the remaining output and
 * fills totals_ from the summary line. The waits use QTest::qWaitFor because it keeps the event
 * loop, and so the log, moving.
 */
#include "tests/e2e/simprocess.h"
#include "platform/childprocess.h"
#include "tests/e2e/e2edata.h"

#include <QRegularExpression>
#include <QTest>

#include <csignal>

SimProcess::~SimProcess() {
    // Members are destroyed in reverse order, log_ before process_. Ending the child here means a
    // late stderr signal still finds log_ alive.
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

bool SimProcess::Start(const QString& program, const QString& address, const QStringList& options,
                       QString& why) {
    // Connected before the start so that early output is not missed.
    QObject::connect(&process_, &QProcess::readyReadStandardError, &process_,
                     [this] { log_ += process_.readAllStandardError(); });
    process_.setProgram(e2e::ProgramPath(program));
    process_.setArguments(QStringList{QStringLiteral("--listen"), address, QStringLiteral("--verbose")} +
                          options);
    // Keeps stdout out of log_, which is searched for phrases.
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    // A test killed by its watchdog must not leave the simulator holding the address.
    EndWithThisProcess(process_);
    process_.start();
    // Also stops waiting when the child has ended, for instance on a taken address, so true alone
    // does not mean success; the log is checked again below.
    const bool listening = QTest::qWaitFor(
        [this] { return log_.contains("listening on") || process_.state() == QProcess::NotRunning; }, 15000);
    if (listening && log_.contains("listening on")) return true;
    // Picks up stderr that the handler has not yet been called for, so that why is complete.
    log_ += process_.readAllStandardError();
    why = QStringLiteral("the simulator did not start listening on %1: %2")
              .arg(address, QString::fromLocal8Bit(log_).trimmed());
    return false;
}

bool SimProcess::Stop(QString& why) {
    if (process_.state() == QProcess::NotRunning) {
        why = QStringLiteral("the simulator had already ended: %1")
                  .arg(QString::fromLocal8Bit(log_).right(2000));
        return false;
    }
    AskToEnd(process_, SIGTERM);
    if (!QTest::qWaitFor([this] { return process_.state() == QProcess::NotRunning; }, 15000)) {
        why = QStringLiteral("the simulator did not end on SIGTERM");
        return false;
    }
    // The summary is printed at the end, so the rest of stderr must be in log_ before the search.
    log_ += process_.readAllStandardError();
    if (process_.exitStatus() != QProcess::NormalExit || process_.exitCode() != 0) {
        why = QStringLiteral("the simulator ended with code %1").arg(process_.exitCode());
        return false;
    }
    static const QRegularExpression summary(
        QStringLiteral("frames sent (\\d+), answered (\\d+); records stored (\\d+) \\((\\d+) preloaded\\), "
                       "acknowledged (\\d+); connections (\\d+)"));
    // The last match wins if the log holds several. On any failure up to here totals_ keeps its
    // earlier values, -1 at first.
    QRegularExpressionMatch last;
    for (QRegularExpressionMatchIterator it = summary.globalMatch(QString::fromLocal8Bit(log_));
         it.hasNext();)
        last = it.next();
    if (!last.hasMatch()) {
        why = QStringLiteral("no summary line from the simulator");
        return false;
    }
    totals_.FramesSent = last.captured(1).toLongLong();
    totals_.FramesAnswered = last.captured(2).toLongLong();
    totals_.RecordsStored = last.captured(3).toLongLong();
    totals_.Preloaded = last.captured(4).toLongLong();
    totals_.RecordsAcknowledged = last.captured(5).toLongLong();
    totals_.Connections = last.captured(6).toLongLong();
    return true;
}

// Counts lines, not occurrences: a phrase standing twice in one line adds one.
int SimProcess::CountInLog(const QByteArray& phrase) const {
    int count = 0;
    for (const QByteArray& line : log_.split('\n'))
        if (line.contains(phrase)) ++count;
    return count;
}
