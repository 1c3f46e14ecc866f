// Arbitrary bytes as the results file: loaded into the list, plotted and painted. A loaded file gives
// its lines as they stand (or is refused with the name dropped and the list kept); the chart holds
// finite points in ascending time order; and the list saved again is the same text with CR LF line
// ends, which loads back to the same lines.
#include "chart/chartwidget.h"
#include "chart/rebuild.h"
#include "link/devicestate.h"
#include "platform/cp1251.h"
#include "platform/linelistview.h"
#include "platform/messagebox.h"
#include "platform/numtext.h"
#include "results/resultsfile.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

struct Harness {
    QTemporaryDir dir;
    int argc = 1;
    char name[16] = "resultsfile";
    char* argv[2] = {name, nullptr};
    QApplication app{argc, argv};
    QStringList messages;
    std::optional<LineListView> memo;
    ResultsFile results;
    std::optional<LineListView> reloaded;

    Harness() {
        Check(dir.isValid());
        SetMessageHandler([this](const QString& text) { messages.append(text); });
        memo.emplace();
        reloaded.emplace();
    }
};

Harness& TheHarness() {
    static Harness harness;
    return harness;
}

bool Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray Read(const QString& path) {
    QFile file(path);
    Check(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// The file cut into lines at CR LF, CR or LF, a last line without an end still a line; and the same
// text with every line ended by CR LF, as a save must write it.
struct Cut {
    QList<QByteArray> lines;
    QByteArray normalised;
    bool unended = false;
};

Cut CutLines(const QByteArray& bytes) {
    Cut cut;
    QByteArray line;
    bool pending = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            cut.lines.append(line);
            line.clear();
            pending = false;
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        } else {
            line += c;
            pending = true;
        }
    }
    if (pending) cut.lines.append(line);
    cut.unended = pending;
    for (const QByteArray& l : std::as_const(cut.lines))
        cut.normalised += l + "\r\n";
    return cut;
}

// A file the station wrote (its header first, every line ended by CR LF) whose last line has no end:
// the station's append was cut short there, and the load leaves that line out.
bool CutByACrash(const QByteArray& bytes, const Cut& cut) {
    if (!cut.unended || cut.lines.size() < 2 || DecodeCp1251(cut.lines.front()) != ResultsHeader)
        return false;
    const qsizetype ends = cut.lines.size() - 1;
    return bytes.count('\r') == ends && bytes.count('\n') == ends && bytes.count("\r\n") == ends;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Harness& h = TheHarness();
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    Cut cut = CutLines(input);

    // The file is read with the separator it was written with: a comma when the last line has one
    // before any point.
    const QByteArray last = cut.lines.isEmpty() ? QByteArray() : cut.lines.constLast();
    const qsizetype comma = last.indexOf(',');
    const qsizetype point = last.indexOf('.');
    const bool commaLocale = comma >= 0 && (point < 0 || comma < point);
    SetStationLocale(commaLocale ? QLocale(QLocale::German, QLocale::Germany) : QLocale::c());

    const QString path = h.dir.filePath("results.txt");
    Check(Write(path, input));
    DevState = DeviceState{};
    DevState.Files.SelfRezFileName = path;
    const QStringList marker = {QStringLiteral("kept")};
    h.memo->SetLines(marker);
    h.messages.clear();
    h.results.Load(&*h.memo);

    bool refused = input.size() > ResultsFileMaxBytes;
    for (const QByteArray& line : cut.lines)
        refused = refused || line.size() > ResultsLineMaxChars;
    if (!refused && CutByACrash(input, cut)) {
        // Left out of the list, and the file cut back to its whole lines.
        Check(Read(path) == input.left(input.lastIndexOf('\n') + 1));
        cut = CutLines(input.left(input.lastIndexOf('\n') + 1));
    }
    const QStringList lines = h.memo->Lines();
    if (refused) {
        Check(h.messages == QStringList{ResultsLoadFailedMessage});
        Check(DevState.Files.SelfRezFileName.isEmpty());
        Check(lines == marker);
    } else {
        Check(h.messages.isEmpty());
        Check(DevState.Files.SelfRezFileName == path);
        Check(lines.size() == cut.lines.size());
        for (qsizetype i = 0; i < lines.size(); ++i)
            Check(lines[i] == DecodeCp1251(cut.lines[i]));
    }

    ChartWidget chart;
    chart.resize(chart.sizeHint());
    RebuildChart(lines, chart);
    const std::vector<ChartWidget::Point>& points = chart.Points();
    Check(points.size() <= static_cast<std::size_t>(std::max<qsizetype>(0, lines.size() - 1)));
    for (std::size_t k = 0; k < points.size(); ++k) {
        Check(std::isfinite(points[k].X) && std::isfinite(points[k].Y));
        Check(k == 0 || points[k - 1].X <= points[k].X);
    }
    Check(std::isfinite(chart.BottomMaximum()) && chart.BottomMaximum() > 0);
    Check(std::isfinite(chart.BottomIncrement()) && chart.BottomIncrement() > 0);
    QImage picture(chart.size(), QImage::Format_RGB32);
    {
        QPainter painter(&picture);
        chart.Paint(painter);
    }

    if (!refused) {
        // Saved again, the list is the file's own text with CR LF line ends, and it loads back whole.
        const QString copy = h.dir.filePath("copy.txt");
        DevState.Files.SelfRezFileName = copy;
        h.results.Save(&*h.memo);
        Check(h.messages.isEmpty());
        Check(Read(copy) == cut.normalised);
        h.reloaded->SetLines(marker);
        h.results.Load(&*h.reloaded);
        Check(h.messages.isEmpty());
        Check(h.reloaded->Lines() == lines);
    }
    // What the widgets posted to themselves is delivered as the station's event loop would, so it
    // neither piles up over a run nor goes untried.
    QCoreApplication::sendPostedEvents();
    return 0;
}
