/*
 * Runs the station program as a child process in a given folder. The constructor fixes
 * environment, folder and output channels, which must be settled before Start launches it.
 * Terminate asks for an orderly end and judges the exit, while Kill forces one and also serves the
 * destructor. Output is gathered in output_ on request.
 */
#include "tests/e2e/stationprocess.h"
#include "platform/childprocess.h"
#include "tests/e2e/e2edata.h"

#include <QProcessEnvironment>
#include <QTest>

#include <csignal>

StationProcess::StationProcess(const QString& folder) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process_.setProcessEnvironment(environment);
    process_.setWorkingDirectory(folder);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // A test killed by its watchdog must not leave the station holding the instrument or its files.
    EndWithThisProcess(process_);
}

StationProcess::~StationProcess() {
    Kill();
}

bool StationProcess::Start(const QStringList& arguments) {
    process_.start(e2e::ProgramPath(QStringLiteral(KVR7_STATION)), arguments);
    // True means the process exists, not that its window is up or its instrument connected.
    return process_.waitForStarted(10000);
}

bool StationProcess::Terminate(QString& why) {
    if (!Running()) {
        why = QStringLiteral("the station had already ended: %1")
                  .arg(QString::fromLocal8Bit(Output().right(2000)));
        return false;
    }
    AskToEnd(process_, SIGTERM);
    if (!QTest::qWaitFor([this] { return !Running(); }, 15000)) {
        why = QStringLiteral("the station did not end on SIGTERM");
        return false;
    }
    // An exit code means something only after a normal exit, so both are checked.
    if (ExitedNormally() && ExitCode() == 0) return true;
    why = QStringLiteral("the station ended with code %1 (%2): %3")
              .arg(ExitCode())
              .arg(ExitedNormally() ? "normal exit" : "crash")
              .arg(QString::fromLocal8Bit(Output().right(3000)));
    return false;
}

void StationProcess::Kill() {
    // Makes a repeated call harmless, as when the destructor follows an explicit Kill.
    if (!Running()) return;
    process_.kill();
    process_.waitForFinished(5000);
}

QByteArray StationProcess::Output() {
    // readAll empties the process's buffer, so the text is accumulated and later calls still
    // return all of it.
    output_ += process_.readAll();
    return output_;
}
