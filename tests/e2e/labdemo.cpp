// A laboratory for the overview's picture (scripts/lab-screenshot.sh): eight simulators and eight
// station programs in folders under FOLDER, each bench in another state. Two instruments are given
// their tests by a station window in this process, which then closes (the instruments go on measuring,
// as they do when a station is closed): a long test that runs, and a short one that finishes. Prints
// "ready" once every bench is in its state and runs until it is ended.
//
//   lab_demo FOLDER
#include "app/tmf.h"
#include "link/devicestate.h"
#include "platform/dialogs.h"
#include "platform/numtext.h"
#include "tests/e2e/e2edata.h"
#include "tests/e2e/simprocess.h"
#include "tests/e2e/stationprocess.h"
#include "tests/e2e/stationwindow.h"
#include "ui_tmf.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/prctl.h>

using namespace e2e;

namespace {

QString Address(int k) {
    return QStringLiteral("127.0.32.%1").arg(k);
}

bool Fail(const char* what) {
    std::fprintf(stderr, "lab_demo: %s\n", what);
    return false;
}

// Connects a station window to the instrument at `k`, gives it a results file and starts a test with
// the end voltage and end time (hours) given, then closes the window.
bool StartTest(int k, int range, const QString& endVolts, const QString& endHours) {
    StationWindow window;
    const QString results = window.Path(QStringLiteral("start.txt"));
    window.Open(SettingsFileBytes({Address(k), true, range, endVolts, endHours, 2, QString()}));
    TMF& w = *window.Window();
    if (!QTest::qWaitFor([] { return DevState.Link.LinkAlive; }, 15000))
        return Fail("no link to start a test");
    SetSaveDialogHandler([results](SaveDialogSpec&) { return std::optional<QString>(results); });
    if (!QTest::qWaitFor([&] { return w.ui->ButtonSelfRezFile->isEnabled(); }, 5000))
        return Fail("no file button");
    QTest::mouseClick(w.ui->ButtonSelfRezFile, Qt::LeftButton);
    SetSaveDialogHandler({});
    if (!QTest::qWaitFor([&] { return w.ui->ButtonSTART1->isEnabled(); }, 5000)) {
        std::fprintf(stderr, "lab_demo: bench %d: %s, mode %d, %s\n", k,
                     qPrintable(w.ui->LabelSelfRezFile->text()), DevState.Telemetry.DevMode,
                     qPrintable(w.ui->LabelTEST1->text()));
        return Fail("no start");
    }
    QTest::mouseClick(w.ui->ButtonSTART1, Qt::LeftButton);
    if (!QTest::qWaitFor([] { return DevState.Telemetry.TestRunning; }, 5000))
        return Fail("the test did not start");
    window.Close();
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Ends with whoever started it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: lab_demo FOLDER\n");
        return 2;
    }
    SetStationLocale(QLocale::c());
    const QString parent = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(parent);
    const QStringList quiet{"--init", "0"};
    // 1 runs a long test, 2 a test that has finished, 3 stands idle, 4 has readings and no results file,
    // 5 has no instrument, 6 will be killed, 7 closed, 8 runs another test.
    const QStringList options[9] = {
        {},
        quiet + QStringList{"--speed", "120", "--tau", "36000"},
        quiet + QStringList{"--speed", "600"},
        quiet,
        quiet + QStringList{"--preload", "12"},
        {},
        quiet,
        quiet,
        quiet + QStringList{"--speed", "60", "--tau", "7200", "--v0", "12.6", "--vinf", "11.9"},
    };
    std::unique_ptr<SimProcess> sims[9];
    for (int k = 1; k <= 8; ++k) {
        if (k == 5) continue;
        QString why;
        sims[k] = std::make_unique<SimProcess>();
        if (!sims[k]->Start(QStringLiteral(KVR7_SIM), Address(k), options[k], why)) {
            std::fprintf(stderr, "lab_demo: %s\n", qPrintable(why));
            return 1;
        }
    }
    if (!StartTest(1, 0, QStringLiteral("1.5"), QStringLiteral("48")) ||
        !StartTest(2, 0, QStringLiteral("1"), QStringLiteral("1")) ||
        !StartTest(8, 2, QStringLiteral("11.95"), QStringLiteral("12")))
        return 1;

    const char* names[9] = {"",        "АКБ-17",  "Конденсатор К50-35 №3", "Стенд 3", "Стенд 4", "Стенд 5",
                            "Стенд 6", "Стенд 7", "Свинцовый 12 В"};
    std::unique_ptr<StationProcess> stations[9];
    for (int k = 1; k <= 8; ++k) {
        const QString folder = QDir(parent).filePath(QString::fromUtf8(names[k]));
        QDir().mkpath(folder);
        const QString results = QDir(folder).filePath(QStringLiteral("results.txt"));
        WriteFileBytes(QDir(folder).filePath(QStringLiteral("Settings.bin")),
                       SettingsFileBytes(
                           {Address(k), true, k == 8 ? 2 : 0, "1.5", "48", 2, k == 4 ? QString() : results}));
        if (k != 4) WriteFileBytes(results, ResultsFileBytes({ResultsHeaderText()}));
        stations[k] = std::make_unique<StationProcess>(folder);
        if (!stations[k]->Start()) return 1;
    }
    // Let them connect and take what their instruments hold, then end two of them.
    QTest::qWait(12000);
    stations[6]->Kill();
    QString why;
    stations[7]->Terminate(why);
    QTest::qWait(2000);
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
