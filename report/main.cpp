// kvr7-report: the figures of a test from its results file, as JSON for scripts or as a one-page PDF.
#include "analysis/readings.h"
#include "platform/numtext.h"
#include "platform/programstart.h"
#include "results/testidentity.h"
#include "results/testreport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

namespace {

const char* const Help =
    "Usage: kvr7-report --json RESULTS_FILE [--end-voltage VOLTS] [--end-time DAYS]\n"
    "       kvr7-report --pdf OUT.pdf RESULTS_FILE [--end-voltage VOLTS] [--end-time DAYS]\n"
    "The summary of a self-discharge test and the projection of when its voltage reaches the end voltage,\n"
    "from a results file of the KvR7 station; with the acceptance criterion kept in the test's identity\n"
    "file beside it (NAME.test.ini), the criterion's decision.\n"
    "\n"
    "  --json               print the figures as JSON on the standard output\n"
    "  --pdf OUT.pdf        write a one-page report: the task, the summary, the projection, the chart\n"
    "  --end-voltage VOLTS  the test's end voltage, to project when it is reached ('.' or ',')\n"
    "  --end-time DAYS      the test's end time, in days from its first reading\n"
    "  --help               show this help\n"
    "  --version            show the version\n";

struct Options {
    bool Json = false;
    QString Pdf;
    QString File;
    double EndVolts = std::nan("");
    double EndDays = std::nan("");
};

std::optional<double> Number(const QString& text) {
    const std::optional<Reading> reading = ParseReadingTextAnySeparator(QStringLiteral("0 ") + text);
    return reading ? std::optional(reading->Volts) : std::nullopt;
}

int Reject(const QString& error) {
    std::fprintf(stderr, "kvr7-report: %s\nTry 'kvr7-report --help'.\n", error.toLocal8Bit().constData());
    return 2;
}

// The options, or the exit code when the program is to leave at once.
std::optional<int> Parse(const QStringList& arguments, Options& options) {
    for (qsizetype k = 1; k < arguments.size(); ++k) {
        const QString& a = arguments[k];
        const auto value = [&](QString& into) {
            if (k + 1 >= arguments.size()) return false;
            into = arguments[++k];
            return true;
        };
        QString text;
        if (a == u"--help") {
            std::fputs(Help, stdout);
            return 0;
        } else if (a == u"--version") {
            std::printf("kvr7-report %s\n", KVR7_VERSION);
            return 0;
        } else if (a == u"--json") {
            options.Json = true;
        } else if (a == u"--pdf") {
            if (!value(options.Pdf) || options.Pdf.isEmpty())
                return Reject(QStringLiteral("--pdf needs a file name"));
        } else if (a == u"--end-voltage" || a == u"--end-time") {
            const std::optional<double> number = value(text) ? Number(text) : std::nullopt;
            if (!number || (a == u"--end-time" && *number < 0))
                return Reject(QStringLiteral("%1 needs a number, not '%2'").arg(a, text));
            (a == u"--end-voltage" ? options.EndVolts : options.EndDays) = *number;
        } else if (a.startsWith(u'-') && a.size() > 1) {
            return Reject(QStringLiteral("unknown option %1").arg(a));
        } else if (options.File.isEmpty()) {
            options.File = a;
        } else {
            return Reject(QStringLiteral("one results file only: '%1'").arg(a));
        }
    }
    if (!options.Json && options.Pdf.isEmpty()) return Reject(QStringLiteral("say --json or --pdf OUT.pdf"));
    if (options.File.isEmpty()) return Reject(QStringLiteral("no results file"));
    return std::nullopt;
}

int Fail(const QString& error) {
    std::fprintf(stderr, "kvr7-report: %s\n", error.toLocal8Bit().constData());
    return 1;
}

} // namespace

int main(int argc, char* argv[]) {
    Options options;
    // As typed: on Windows from the wide command line, so a results file named in any script is found.
    if (const std::optional<int> code = Parse(ProgramArguments(argc, argv), options)) return *code;

    // Qt's own notes (a runtime folder it defaulted, a platform without a window manager) are no concern of
    // a report's reader; only what stops it is told.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "kvr7-report: %s\n", message.toLocal8Bit().constData());
    });
    // The page is drawn without a screen: the offscreen platform unless the caller chose one.
    if (!options.Pdf.isEmpty() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> app = options.Pdf.isEmpty()
                                                ? std::make_unique<QCoreApplication>(argc, argv)
                                                : std::make_unique<QApplication>(argc, argv);
    // Numbers in the report as in the station's: the operator's regional settings.
    SetStationLocale(QLocale::system());

    const ResultsFileRead read = ReadResultsForReport(options.File);
    if (!read.Read) return Fail(read.Error);
    const std::size_t count = read.Readings.Readings.size();
    if (count < 3)
        return Fail(
            QStringLiteral("%1: %2 readings; a report needs at least three").arg(options.File).arg(count));

    TestReportSource source;
    source.Lines = read.Lines;
    source.Readings = read.Readings;
    source.ResultsFile = QFileInfo(options.File).absoluteFilePath();
    source.Task.Known = std::isfinite(options.EndVolts) || std::isfinite(options.EndDays);
    source.Task.ModeKnown = false;
    source.Task.EndVolts = options.EndVolts;
    source.Task.EndDurationDays = options.EndDays;
    source.ClockNote =
        QStringLiteral("Календарное время неизвестно: отчёт составлен по файлу, без связи с прибором.");
    // The acceptance criterion the test was started with, from the identity file beside the results.
    if (const std::optional<TestIdentity> identity = ReadTestIdentity(options.File))
        source.Criterion = identity->Criterion;

    if (!options.Pdf.isEmpty() && !WriteTestReportPdf(options.Pdf, source, QDateTime::currentDateTime()))
        return Fail(QStringLiteral("cannot write %1").arg(options.Pdf));
    if (options.Json) {
        const QByteArray json = TestReportJson(source);
        std::fwrite(json.constData(), 1, std::size_t(json.size()), stdout);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
