// Figures for the results list: taking one record (append, save, rebuild) against the floor of
// one plain buffered write of the same bytes, loading large and hostile files, and path shortening.
#include "chartwidget.h"
#include "devicestate.h"
#include "linelistview.h"
#include "messagebox.h"
#include "pathdisplay.h"
#include "rebuild.h"
#include "receiveloop.h"
#include "resultsfile.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QLabel>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

QTemporaryDir* Dir() {
    static QTemporaryDir dir;
    return &dir;
}

QStringList RecordLines(int count) {
    QStringList lines{ResultsHeader};
    lines.reserve(count + 1);
    for (int i = 1; i <= count; ++i)
        lines.append(FormatRecordLine(std::int64_t(i) * 15625 * 600, 3.0 + (i % 1000) * 0.001));
    return lines;
}

void SetWindowLikeFont(QWidget* widget) {
    QFont font(QStringLiteral("Liberation Mono"));
    font.setPixelSize(11);
    widget->setFont(font);
}

// Taking one record as the record path does: append the line to the shown list, save the whole list,
// rebuild the chart. The list starts with the given number of lines; the time of the new records
// keeps the chart's time unit (days), as in a long test.
void BM_TakeRecord(benchmark::State& state) {
    LineListView memo;
    SetWindowLikeFont(&memo);
    memo.resize(340, 200);
    memo.show();
    memo.SetLines(RecordLines(int(state.range(0))));
    ChartWidget chart;
    chart.resize(560, 430);
    ChartRebuilder rebuilder;
    rebuilder.Rebuild(memo.Lines(), memo.Revision(), chart);
    QApplication::processEvents();
    DevState.SelfRezFileName = Dir()->filePath("take.txt");
    SaveResultsFile(&memo);
    const QString line = FormatRecordLine(15625LL * 86400 * 400, 2.718);
    for (auto _ : state) {
        memo.Add(line);
        SaveResultsFile(&memo);
        rebuilder.Rebuild(memo.Lines(), memo.Revision(), chart);
    }
    DevState.SelfRezFileName.clear();
    state.counters["points_at_end"] = double(chart.Points().size());
}
BENCHMARK(BM_TakeRecord)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(300);

// The same record with every step done from scratch: the whole file encoded, the whole chart parsed.
void BM_TakeRecordFromScratch(benchmark::State& state) {
    LineListView memo;
    memo.SetLines(RecordLines(int(state.range(0))));
    ChartWidget chart;
    const QString path = Dir()->filePath("scratch.txt");
    const QString line = FormatRecordLine(15625LL * 86400 * 400, 2.718);
    for (auto _ : state) {
        memo.Add(line);
        WriteResultsFile(path, memo.Lines());
        RebuildChart(memo.Lines(), chart);
    }
}
BENCHMARK(BM_TakeRecordFromScratch)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(100);

// The parts of a record: the append alone, the bytes alone, the crash-safe write alone.
void BM_AppendOnly(benchmark::State& state) {
    LineListView memo;
    memo.SetLines(RecordLines(int(state.range(0))));
    const QString line = FormatRecordLine(15625LL * 86400 * 400, 2.718);
    for (auto _ : state)
        memo.Add(line);
}
BENCHMARK(BM_AppendOnly)->Arg(100000)->Unit(benchmark::kMicrosecond)->Iterations(2000);

void BM_FileBytes(benchmark::State& state) {
    const QStringList lines = RecordLines(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(ResultsFileBytes(lines));
    state.SetBytesProcessed(state.iterations() * ResultsFileBytes(lines).size());
}
BENCHMARK(BM_FileBytes)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_WriteResultsFile(benchmark::State& state) {
    const QStringList lines = RecordLines(int(state.range(0)));
    const QString path = Dir()->filePath("write.txt");
    for (auto _ : state)
        benchmark::DoNotOptimize(WriteResultsFile(path, lines));
    state.SetBytesProcessed(state.iterations() * ResultsFileBytes(lines).size());
}
BENCHMARK(BM_WriteResultsFile)->Arg(100000)->Unit(benchmark::kMillisecond);

// The floor: one plain buffered write of the same bytes over the old file (not crash-safe).
void BM_PlainWrite(benchmark::State& state) {
    const QByteArray bytes = ResultsFileBytes(RecordLines(int(state.range(0))));
    const QString path = Dir()->filePath("plain.txt");
    for (auto _ : state) {
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
        file.close();
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_PlainWrite)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same plain write made durable: what the flush to disk alone costs.
void BM_PlainWriteSync(benchmark::State& state) {
    const QByteArray bytes = ResultsFileBytes(RecordLines(int(state.range(0))));
    const QByteArray path = QFile::encodeName(Dir()->filePath("plainsync.txt"));
    for (auto _ : state) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        benchmark::DoNotOptimize(::write(fd, bytes.constData(), size_t(bytes.size())));
        ::fsync(fd);
        ::close(fd);
    }
}
BENCHMARK(BM_PlainWriteSync)->Arg(100000)->Unit(benchmark::kMillisecond);

// Loading: splitting the bytes, then filling a shown memo, for files of the given size in MB. The
// limits of LoadResultsFile are bypassed here to see what a larger file would cost.
QByteArray FileOfLines(qsizetype bytes, qsizetype lineLength) {
    QByteArray line(lineLength, '7');
    line += "\r\n";
    QByteArray out;
    out.reserve(bytes + line.size());
    while (out.size() < bytes)
        out += line;
    return out;
}

void LoadIntoShownMemo(benchmark::State& state, const QByteArray& bytes) {
    for (auto _ : state) {
        LineListView memo;
        SetWindowLikeFont(&memo);
        memo.resize(337, 208);
        memo.show();
        QApplication::processEvents();
        const QStringList lines = ResultsFileLines(bytes);
        memo.SetLines(lines);
        QApplication::processEvents(); // the first paint
        benchmark::DoNotOptimize(memo.Count());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
// Record-like lines of 18 characters; the argument is the file size in MB.
void BM_LoadLines(benchmark::State& state) {
    LoadIntoShownMemo(state, FileOfLines(state.range(0) << 20, 18));
}
BENCHMARK(BM_LoadLines)->Arg(2)->Arg(4)->Arg(8)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(1);
// One line of the given length, on screen.
void BM_LoadOneLine(benchmark::State& state) {
    LoadIntoShownMemo(state, FileOfLines(1, state.range(0)));
}
BENCHMARK(BM_LoadOneLine)
    ->Arg(ResultsLineMaxChars)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// What the station does with a 50 MB file: refuse it at once.
void BM_LoadResultsFileRefused(benchmark::State& state) {
    const QString path = Dir()->filePath("huge.txt");
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.resize(qint64(state.range(0)) << 20);
    }
    const MessageHandler previous = SetMessageHandler([](const QString&) {});
    LineListView memo;
    for (auto _ : state) {
        DevState.SelfRezFileName = path;
        LoadResultsFile(&memo);
    }
    SetMessageHandler(previous);
    DevState.SelfRezFileName.clear();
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
