// What the overview costs: kvr7-lab watching a folder of synthetic stations, some of which write a new
// state every second, as real stations do during an upload or a fast test. It prints the overview's
// processor time over the measured seconds in % of one core, from /proc/PID/stat, with the figures the
// run rests on.
//
//   bench_lab LAB_PROGRAM STATIONS UPDATING SECONDS
//
// The state files are written as the station writes them (whole, under their name in one step), by this
// program's own thread, whose time is not counted. The overview runs on the display the environment
// names (scripts/measure-lab.sh gives it an Xvfb screen) with a settings folder of its own.
#include "results/stationstate.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <unistd.h>

namespace {

StationStateRecord Station(int k, qint64 sequence) {
    const QDateTime now = QDateTime::currentDateTime();
    StationStateRecord s;
    s.Version = QStringLiteral("1.0");
    s.Pid = QCoreApplication::applicationPid();
    s.Host = QSysInfo::machineHostName();
    s.Started = now.addSecs(-3600);
    s.Folder = QStringLiteral("/srv/lab/bench%1").arg(k, 4, 10, QLatin1Char('0'));
    s.Address = QStringLiteral("10.0.%1.%2").arg(k / 250).arg(k % 250 + 1);
    s.LinkUp = true;
    s.LinkSince = s.Started;
    s.Mode = 2;
    s.ModeText = QStringLiteral("В РАБОТЕ");
    s.TestStateText = QStringLiteral("ВЫПОЛНЯЕТСЯ");
    s.ModeSince = s.Started;
    s.ClockDays = 3.0 + double(sequence) / 86400.0;
    s.EndVolts = 1.0;
    s.EndDays = 30.0;
    s.ObjectName = QStringLiteral("Объект %1").arg(k);
    s.Readings = 4000 + sequence;
    s.ReadingsThisRun = sequence;
    s.First = StateReading{1.0, 2.2, s.Started};
    // A new reading every second, its voltage falling in the last digit.
    s.Last = StateReading{*s.ClockDays, 2.0 - 0.001 * double(sequence % 500) - 0.0001 * k, now};
    s.RecordsWaiting = 0;
    s.ResultsFile = s.Folder + QStringLiteral("/results.txt");
    s.Verdict = QStringLiteral("projected");
    s.ProjectedDays = 20.0;
    s.LowDays = 18.0;
    s.HighDays = 23.0;
    s.ProjectedCalendar = now.addDays(17);
    s.ProjectedAt = now;
    s.Written = now;
    s.Sequence = sequence;
    return s;
}

bool Publish(const QString& folder, const StationStateRecord& state) {
    const QString path = QDir(folder).filePath(StationStateFileName);
    QFile file(path + QStringLiteral(".new"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    file.write(StationStateJson(state));
    file.close();
    return std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) ==
           0;
}

qint64 CpuTicks(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() != 5) {
        std::fprintf(stderr, "usage: bench_lab LAB_PROGRAM STATIONS UPDATING SECONDS\n");
        return 2;
    }
    const int stations = a[2].toInt();
    const int updating = a[3].toInt();
    const int seconds = a[4].toInt();
    QTemporaryDir parent;
    QTemporaryDir config;
    QStringList folders;
    for (int k = 0; k < stations; ++k) {
        folders << QDir(parent.path()).filePath(QStringLiteral("bench%1").arg(k, 4, 10, QLatin1Char('0')));
        QDir().mkpath(folders.last());
        if (!Publish(folders.last(), Station(k, 1))) return 1;
    }

    QProcess lab;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    lab.setProcessEnvironment(environment);
    lab.setProcessChannelMode(QProcess::ForwardedChannels);
    lab.start(a[1], {parent.path()});
    if (!lab.waitForStarted(10000)) return 1;

    // The stations' writes, each second, on a thread of their own.
    QElapsedTimer clock;
    clock.start();
    std::atomic<bool> stop{false};
    std::atomic<qint64> writes{0};
    QThread* writer = QThread::create([&] {
        qint64 sequence = 1;
        while (!stop) {
            const qint64 due = sequence * 1000;
            while (!stop && clock.elapsed() < due)
                QThread::msleep(10);
            ++sequence;
            for (int k = 0; k < updating && !stop; ++k)
                if (Publish(folders[k], Station(k, sequence))) ++writes;
        }
    });
    writer->start();

    // Settle: the overview lists the folder and reads every file once.
    QThread::sleep(5);
    const long hz = ::sysconf(_SC_CLK_TCK);
    const qint64 writes0 = writes;
    const qint64 ticks0 = CpuTicks(lab.processId());
    const qint64 t0 = clock.elapsed();
    QThread::sleep(static_cast<unsigned long>(seconds));
    const qint64 ticks1 = CpuTicks(lab.processId());
    const qint64 t1 = clock.elapsed();
    const qint64 writes1 = writes;
    stop = true;
    writer->wait();
    delete writer;
    const bool running = lab.state() == QProcess::Running;
    lab.terminate();
    lab.waitForFinished(5000);
    if (!running || ticks0 < 0 || ticks1 < 0) {
        std::fprintf(stderr, "bench_lab: kvr7-lab ended during the run\n");
        return 1;
    }
    const double wall = double(t1 - t0) / 1000.0;
    std::printf("stations %d\nupdating_each_second %d\nmeasured_seconds %.1f\n", stations, updating, wall);
    std::printf("state_writes_per_second %.1f\n", double(writes1 - writes0) / wall);
    std::printf("lab_cpu_percent %.2f\n", 100.0 * double(ticks1 - ticks0) / double(hz) / wall);
    return 0;
}
