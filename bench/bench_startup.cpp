// Start-up with a long results file: from the start of the station's process to its window's first
// paint, done. The station has no hook for this, so this program is the station's main.cpp, line for
// line and with the same libraries, plus a watch on the window's paint events.
//
//   bench_startup LINES [RUNS]
//
// makes a working folder (in TMPDIR) holding Settings.bin (automatic connection off) and a results file
// of LINES readings, then starts itself RUNS times (default 5) as the station in that folder, one after
// another, and prints one "name value" line per figure: the medians of the runs, in milliseconds from
// the moment before the process was spawned. The platform is the environment's (QT_QPA_PLATFORM, or the
// X display); the locale is C.UTF-8, as scripts/measure-idle.sh runs the station.
#include "app/station.h"
#include "app/tmf.h"
#include "platform/application.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr const char* SpawnedAtVariable = "KVR7_BENCH_SPAWNED_AT_NS";

std::int64_t MonotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

double MsSinceSpawn() {
    const char* at = std::getenv(SpawnedAtVariable);
    return double(MonotonicNs() - std::strtoll(at ? at : "0", nullptr, 10)) / 1e6;
}

double StatusMb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word)
        if (word == key) {
            double kb = 0;
            status >> kb;
            return kb / 1024.0;
        }
    return 0.0;
}

// Notes the window's first paint and, once that pass is over (the whole window drawn and handed to the
// screen), prints the figures and ends the event loop.
class FirstPaintWatch : public QObject {
public:
    explicit FirstPaintWatch(double builtMs) : builtMs_(builtMs) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && paintMs_ < 0) {
            paintMs_ = MsSinceSpawn();
            QTimer::singleShot(0, this, [this] {
                std::printf("window_built_ms %.1f\nfirst_paint_ms %.1f\npainted_ms %.1f\nhwm_mb %.1f\n",
                            builtMs_, paintMs_, MsSinceSpawn(), StatusMb("VmHWM:"));
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    double builtMs_;
    double paintMs_ = -1;
};

// The station as app/main.cpp runs it, with the watch on its window.
int RunWatchedStation(int argc, char** argv) {
    PreparePlatform();
    StationApplication app(argc, argv);
    InstallTerminationHandler();
    std::unique_ptr<FirstPaintWatch> watch;
    return RunStation(app, [&watch](TMF& window) {
        watch = std::make_unique<FirstPaintWatch>(MsSinceSpawn());
        window.installEventFilter(watch.get());
    });
}

// The station's files in `folder`: Settings.bin in its twelve-line form and a results file as the
// station writes it, one reading a minute (see scripts/measure-idle.sh).
bool MakeStationFolder(const QString& folder, int lines) {
    const QString results = folder + QStringLiteral("/results.txt");
    QFile settings(folder + QStringLiteral("/Settings.bin"));
    if (!settings.open(QIODevice::WriteOnly)) return false;
    for (const char* line : {"127.0.0.1", "0", "0", "1.3", "1", "2", "1", "0", "8421504", "65280"})
        settings.write(QByteArray(line) + "\r\n");
    settings.write(QFile::encodeName(results) + "\r\n0\r\n");
    settings.close();

    QFile file(results);
    if (!file.open(QIODevice::WriteOnly)) return false;
    // The header "Время,сут.   U,В" in code page 1251.
    file.write("\xc2\xf0\xe5\xec\xff,\xf1\xf3\xf2.   U,\xc2\r\n");
    char line[64];
    for (int i = 1; i <= lines; ++i) {
        const int n =
            std::snprintf(line, sizeof line, "%.8f %.3f\r\n", i / 1440.0, 1.2 + std::exp(-i / 60.0));
        file.write(line, n);
    }
    return file.error() == QFileDevice::NoError;
}

struct RunFigures {
    double Built = 0, FirstPaint = 0, Painted = 0, Hwm = 0;
};

// One run of this program as the station in `folder`.
bool RunOnce(const char* self, const QByteArray& folder, RunFigures& figures) {
    int out[2];
    if (::pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
    char station[] = "--station";
    char* argv[] = {const_cast<char*>(self), station, nullptr};
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::setenv(SpawnedAtVariable, std::to_string(MonotonicNs()).c_str(), 1);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return false;
    }
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;)
        if (n > 0)
            text.append(buffer, std::size_t(n));
        else if (errno != EINTR)
            break;
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const int read =
        std::sscanf(text.c_str(), "window_built_ms %lf first_paint_ms %lf painted_ms %lf hwm_mb %lf",
                    &figures.Built, &figures.FirstPaint, &figures.Painted, &figures.Hwm);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && read == 4;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--station") == 0) return RunWatchedStation(argc, argv);

    const int lines = argc >= 2 ? std::atoi(argv[1]) : -1;
    const int runs = argc >= 3 ? std::atoi(argv[2]) : 5;
    if (lines < 0 || runs < 1) {
        std::fprintf(stderr, "usage: bench_startup LINES [RUNS]\n");
        return 2;
    }
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/kvr7-startup-XXXXXX"));
    if (!folder.isValid() || !MakeStationFolder(folder.path(), lines)) {
        std::fprintf(stderr, "bench_startup: cannot make the station's folder in %s\n",
                     qPrintable(QDir::tempPath()));
        return 1;
    }
    const QByteArray path = QFile::encodeName(folder.path());
    std::vector<double> built, firstPaint, painted, hwm;
    for (int k = 0; k < runs; ++k) {
        RunFigures figures;
        if (!RunOnce("/proc/self/exe", path, figures)) {
            std::fprintf(stderr, "bench_startup: run %d did not paint its window\n", k + 1);
            return 1;
        }
        built.push_back(figures.Built);
        firstPaint.push_back(figures.FirstPaint);
        painted.push_back(figures.Painted);
        hwm.push_back(figures.Hwm);
    }
    std::printf("record_lines %d\nruns %d\nwindow_built_ms %.1f\nfirst_paint_ms %.1f\npainted_ms %.1f\n"
                "painted_min_ms %.1f\nhwm_mb %.1f\n",
                lines, runs, Median(built), Median(firstPaint), Median(painted),
                *std::min_element(painted.begin(), painted.end()), Median(hwm));
    return 0;
}
