// Figures for the results list at 10^4 to 10^6 lines: taking one record as the record path does, against
// the floor of appending the same line to a file and flushing it; the whole-file replace a record falls
// back to; loading a results file; path shortening.
//
// The results files live in the system's temporary folder: point TMPDIR at the disk the station's files
// live on (scripts/bench.sh does), since a memory file system would make every flush free.
#include "chart/chartwidget.h"
#include "chart/rebuild.h"
#include "link/devicestate.h"
#include "link/instrumenttime.h"
#include "link/receiveloop.h"
#include "platform/cp1251.h"
#include "platform/linelistview.h"
#include "platform/messagebox.h"
#include "results/resultsfile.h"
#include "ui/pathdisplay.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QLabel>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::int64_t TicksPerMinute = TicksPerSecond * 60;

QTemporaryDir& Dir() {
    static QTemporaryDir dir;
    return dir;
}

// The results file as the window holds it: one for the whole run.
ResultsFile& Station() {
    static ResultsFile file;
    return file;
}

// The station's record line for the reading taken `minute` minutes into a test: one a minute falling
// from 2.2 V towards 1.2 V.
QString RecordLine(std::int64_t minute) {
    return FormatRecordLine(minute * TicksPerMinute, 1.2 + std::exp(-double(minute) / 6000.0));
}

// A long test's results file as the station writes it: the header, then `lines` readings.
QByteArray ResultsBytes(int lines) {
    QByteArray bytes = EncodeCp1251(ResultsHeader) + "\r\n";
    bytes.reserve(bytes.size() + qsizetype(lines) * 24);
    for (int i = 1; i <= lines; ++i)
        bytes += RecordLine(i).toLatin1() + "\r\n";
    return bytes;
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

void SetWindowLikeFont(QWidget* widget) {
    QFont font(QStringLiteral("Liberation Mono"));
    font.setPixelSize(11);
    widget->setFont(font);
}

// The results file loaded into a list on screen, as the window's start-up does.
void LoadOnScreen(LineListView& list, const QString& path) {
    DevState = DeviceState{};
    DevState.Files.SelfRezFileName = path;
    SetWindowLikeFont(&list);
    list.resize(340, 200);
    list.show();
    Station().Load(&list);
}

double WallMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

double ProcessorMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// Wall and processor time of each of many runs of one step, for medians: a flush to a shared virtual
// disk now and then takes ten times its usual time, which moves a mean but not a median.
class StepTimes {
public:
    void Start() {
        wall0_ = WallMs();
        cpu0_ = ProcessorMs();
    }
    double Stop() {
        const double wall = WallMs() - wall0_;
        wall_.push_back(wall);
        cpu_.push_back(ProcessorMs() - cpu0_);
        return wall;
    }
    double WallMedian() const { return Median(wall_); }
    double WallFirst() const { return wall_.empty() ? 0.0 : wall_.front(); }
    double ProcessorMedian() const { return Median(cpu_); }
    double WallPercentile90() const { return Percentile(wall_, 0.9); }

    void Report(benchmark::State& state, const std::string& name) const {
        state.counters[name + "_wall_ms"] = WallMedian();
        state.counters[name + "_cpu_ms"] = ProcessorMedian();
    }

private:
    static double Percentile(std::vector<double> v, double p) {
        if (v.empty()) return 0.0;
        const std::size_t k = std::min(v.size() - 1, std::size_t(p * double(v.size())));
        std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(k), v.end());
        return v[k];
    }
    static double Median(const std::vector<double>& v) { return Percentile(v, 0.5); }

    double wall0_ = 0.0;
    double cpu0_ = 0.0;
    std::vector<double> wall_;
    std::vector<double> cpu_;
};

// The floor: the same line appended to a file of the same size with plain system calls, flushed to the
// disk (the durability the station owes the instrument before it acknowledges), nothing else.
void AppendAndFlush(const QByteArray& path, const QByteArray& line) {
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0 || ::write(fd, line.constData(), std::size_t(line.size())) != line.size() ||
        ::fdatasync(fd) != 0)
        qFatal("the plain append failed");
    ::close(fd);
}

// Taking one record as the record path does (app/tmf_link.cpp): StoreRecordLine appends the line to the
// results file, flushes it and adds it to the shown list, then the chart takes the new point. The list
// starts with the given number of lines, loaded from its file as at start-up. Each record alternates
// with the floor on a file of its own, so that both see the disk in the same state; the figures are
// medians over the records (the benchmark's own time is the record's mean).
void BM_TakeRecord(benchmark::State& state) {
    const int lines = int(state.range(0));
    const QByteArray bytes = ResultsBytes(lines);
    const QString path = Dir().filePath(QStringLiteral("take-%1.txt").arg(lines));
    const QByteArray floorPath = QFile::encodeName(Dir().filePath(QStringLiteral("floor-%1.txt").arg(lines)));
    WriteFile(path, bytes);
    WriteFile(QFile::decodeName(floorPath), bytes);

    const MessageHandler previous =
        SetMessageHandler([](const QString& text) { qFatal("%s", qPrintable(text)); });
    LineListView list;
    LoadOnScreen(list, path);
    ChartWidget chart;
    chart.resize(585, 425);
    ChartRebuilder rebuilder;
    rebuilder.Rebuild(list.Store(), chart);
    QApplication::processEvents();

    // The lines are formatted before the clock starts: the receive loop hands the record path a line.
    std::vector<QString> records;
    for (std::int64_t k = 1; k <= state.max_iterations; ++k)
        records.push_back(RecordLine(lines + k));
    StepTimes take, store, chartStep, floor;
    std::size_t next = 0;
    for (auto _ : state) {
        const QString& line = records[next++];
        take.Start();
        store.Start();
        if (!Station().StoreRecordLine(&list, line)) state.SkipWithError("the record was not stored");
        store.Stop();
        chartStep.Start();
        rebuilder.Rebuild(list.Store(), chart);
        chartStep.Stop();
        state.SetIterationTime(take.Stop() / 1e3);

        const QByteArray floorLine = line.toLatin1() + "\r\n";
        floor.Start();
        AppendAndFlush(floorPath, floorLine);
        floor.Stop();
    }
    if (QFileInfo(path).size() != list.Store().FileBytes().size())
        state.SkipWithError("the results file is not the list");
    if (chart.Points().size() != std::size_t(list.Count() - 1)) state.SkipWithError("points are missing");
    take.Report(state, "take");
    store.Report(state, "store");
    chartStep.Report(state, "chart");
    floor.Report(state, "floor");
    state.counters["take_wall_p90_ms"] = take.WallPercentile90();
    // The first record after the load outgrows the line offsets and the chart's points as the load sized
    // them: a one-off copy of both.
    state.counters["take_first_wall_ms"] = take.WallFirst();
    state.counters["store_first_wall_ms"] = store.WallFirst();
    state.counters["chart_first_wall_ms"] = chartStep.WallFirst();
    state.counters["floor_wall_p90_ms"] = floor.WallPercentile90();
    DevState.Files.SelfRezFileName.clear();
    SetMessageHandler(previous);
}
BENCHMARK(BM_TakeRecord)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(300)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A record whose file is no longer as the station last saved it (another program touched it): the whole
// list is written anew through a temporary and renamed over the file. Not the usual path; the cost of
// keeping the file whole when the append cannot be trusted.
void BM_TakeRecordReplacingFile(benchmark::State& state) {
    const int lines = int(state.range(0));
    const QString path = Dir().filePath(QStringLiteral("replace-%1.txt").arg(lines));
    WriteFile(path, ResultsBytes(lines));
    const MessageHandler previous =
        SetMessageHandler([](const QString& text) { qFatal("%s", qPrintable(text)); });
    DevState = DeviceState{};
    DevState.Files.SelfRezFileName = path;
    LineListView list;
    Station().Load(&list);
    ChartWidget chart;
    ChartRebuilder rebuilder;
    rebuilder.Rebuild(list.Store(), chart);
    const QByteArray name = QFile::encodeName(path);
    StepTimes take;
    std::int64_t minute = lines;
    for (auto _ : state) {
        state.PauseTiming();
        const QString line = RecordLine(++minute);
        // A new time of change: the file is no longer the one the station saved.
        const timespec times[2] = {{0, UTIME_NOW}, {std::time(nullptr) - minute, 0}};
        ::utimensat(AT_FDCWD, name.constData(), times, 0);
        state.ResumeTiming();
        take.Start();
        if (!Station().StoreRecordLine(&list, line)) state.SkipWithError("the record was not stored");
        rebuilder.Rebuild(list.Store(), chart);
        take.Stop();
    }
    take.Report(state, "take");
    DevState.Files.SelfRezFileName.clear();
    SetMessageHandler(previous);
}
BENCHMARK(BM_TakeRecordReplacingFile)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

// Loading the results file into a list on screen, as the window does at start-up (the chart's rebuild
// from it is in bench_chart).
void BM_LoadResultsFile(benchmark::State& state) {
    const int lines = int(state.range(0));
    const QString path = Dir().filePath(QStringLiteral("load-%1.txt").arg(lines));
    const QByteArray bytes = ResultsBytes(lines);
    WriteFile(path, bytes);
    const MessageHandler previous =
        SetMessageHandler([](const QString& text) { qFatal("%s", qPrintable(text)); });
    for (auto _ : state) {
        LineListView list;
        LoadOnScreen(list, path);
        QApplication::processEvents(); // the first paint
        if (list.Count() != lines + 1) state.SkipWithError("lines are missing");
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    DevState.Files.SelfRezFileName.clear();
    SetMessageHandler(previous);
}
BENCHMARK(BM_LoadResultsFile)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// What the station does with a 50 MB file: refuse it at once.
void BM_LoadResultsFileRefused(benchmark::State& state) {
    const QString path = Dir().filePath(QStringLiteral("huge.txt"));
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.resize(qint64(state.range(0)) << 20);
    }
    const MessageHandler previous = SetMessageHandler([](const QString&) {});
    LineListView list;
    for (auto _ : state) {
        DevState.Files.SelfRezFileName = path;
        Station().Load(&list);
    }
    SetMessageHandler(previous);
    DevState.Files.SelfRezFileName.clear();
}
BENCHMARK(BM_LoadResultsFileRefused)->Arg(50)->Unit(benchmark::kMicrosecond);

// Path shortening at the window's width, measured through a hidden label as the station does: the
// first call for a path, and the calls of the status refresh that follow it.
const QString BenchPaths[] = {
    QStringLiteral("/home/op/run7.txt"),
    QStringLiteral("/home/оператор/Документы/Саморазряд/2024/партия 17/прогон 7.txt"),
    QStringLiteral("/home/op/") + QString(200, u'ж') + QStringLiteral(".txt"),
};
const char* const BenchPathKinds[] = {"fits", "folders dropped", "long name cut"};

void ShortenPathBench(benchmark::State& state, bool repeated) {
    QLabel label;
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(11);
    label.setFont(font);
    const QString& path = BenchPaths[state.range(0)];
    int width = 224;
    for (auto _ : state) {
        if (!repeated) width = width == 224 ? 225 : 224; // a new question every time
        benchmark::DoNotOptimize(ShortenPathForLabel(&label, path, width));
    }
    state.SetLabel(BenchPathKinds[state.range(0)]);
}
void BM_ShortenPathFirst(benchmark::State& state) {
    ShortenPathBench(state, false);
}
void BM_ShortenPathRepeated(benchmark::State& state) {
    ShortenPathBench(state, true);
}
BENCHMARK(BM_ShortenPathFirst)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShortenPathRepeated)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

} // namespace
