// kvr7-report run as a program on hand-made results files: the JSON figures for scripts against hand
// computations, the verdicts, both decimal separators, the errors and their exit codes, and a PDF of
// one page.
#include "results/resultsfile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

struct Run {
    int Code = -1;
    QByteArray Out;
    QByteArray Err;
};

Run RunReport(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(KVR7_REPORT), arguments);
    Run run;
    if (!process.waitForFinished(60000)) return run;
    run.Code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.Out = process.readAllStandardOutput();
    run.Err = process.readAllStandardError();
    return run;
}

// A results file as the station writes it: the header, then "<days> <volts>" with the separator given.
QStringList Lines(const QList<std::pair<double, double>>& readings, QChar separator = u'.') {
    QStringList lines{ResultsHeader};
    for (const auto& [days, volts] : readings) {
        QString line = QString::number(days, 'f', 8) + u' ' + QString::number(volts, 'f', 3);
        lines << line.replace(u'.', separator);
    }
    return lines;
}

// 1.2 + exp(-t / 5), a reading every half day for ten days.
QList<std::pair<double, double>> Falling() {
    QList<std::pair<double, double>> readings;
    for (int k = 0; k <= 20; ++k)
        readings.append({k * 0.5, std::round((1.2 + std::exp(-k * 0.5 / 5)) * 1000) / 1000});
    return readings;
}

// Readings every `step` days over `days`, falling `perDay` volts a day from 2 V, kept to the millivolt.
QList<std::pair<double, double>> Straight(double perDay, double days, double step) {
    QList<std::pair<double, double>> readings;
    for (int k = 0; k * step <= days + 1e-9; ++k)
        readings.append({k * step, std::round((2.0 - perDay * k * step) * 1000) / 1000});
    return readings;
}

// The value at a dotted path ("projection.window.start_days", "projection.models.0.name").
QJsonValue At(const QJsonObject& json, const QString& path) {
    QJsonValue value = json;
    for (const QString& part : path.split(u'.')) {
        bool index = false;
        const int k = part.toInt(&index);
        value = index ? value.toArray().at(k) : value.toObject()[part];
    }
    return value;
}

} // namespace

Q_DECLARE_METATYPE(QJsonObject)

class TestReport : public QObject {
    Q_OBJECT
private slots:
    void json_data();
    void json();
    void errors_data();
    void errors();
    void pdfOfOnePage();
    void criterion_data();
    void criterion();
};

void TestReport::json_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QJsonObject>("expected"); // numbers within 1e-6, keys as dotted paths ("projection.x")
    const auto object = [](std::initializer_list<std::pair<QString, QJsonValue>> values) {
        QJsonObject o;
        for (const auto& [key, value] : values)
            o[key] = value;
        return o;
    };
    const QJsonValue null(QJsonValue::Null);
    // First 2.200 V, last 1.335 V at day 10: 86.5 mV a day; the last day from 1.365 V at day 9: 30 mV a day.
    const QJsonObject falling = object({{"readings", 21},
                                        {"first_days", 0.0},
                                        {"last_days", 10.0},
                                        {"rate_mv_per_day", 86.5},
                                        {"rate_24h_mv_per_day", 30.0},
                                        {"end_volts", 1.3},
                                        {"projection.verdict", "projected"}});
    QTest::newRow("projected") << Lines(Falling()) << QStringList{"--end-voltage", "1.3"} << falling;
    QTest::newRow("comma separator, comma option")
        << Lines(Falling(), u',') << QStringList{"--end-voltage", "1,3"} << falling;
    QTest::newRow("no end voltage") << Lines(Falling()) << QStringList{}
                                    << object({{"readings", 21},
                                               {"end_volts", null},
                                               {"projection.verdict", "cannot"},
                                               {"projection.days", null},
                                               {"projection.low_days", null},
                                               {"projection.high_days", null}});
    QTest::newRow("reached") << Lines(Falling()) << QStringList{"--end-voltage", "1.4"}
                             << object({{"projection.verdict", "reached"},
                                        {"projection.days", 10.0},
                                        {"projection.low_days", null},
                                        {"projection.high_days", null}});
    // Levelling off at 1.2 V: 1.0 V is below every form within the horizon (day 30), but a fall twice
    // today's 27 mV a day would get there by day 17, so only a lower bound is told; 0.1 V not even so.
    QTest::newRow("not reached") << Lines(Falling()) << QStringList{"--end-voltage", "0.1"}
                                 << object(
                                        {{"projection.verdict", "not_reached"}, {"projection.days", null}});
    QTest::newRow("lower bound past the horizon") << Lines(Falling()) << QStringList{"--end-voltage", "1.0"}
                                                  << object({{"projection.verdict", "may_not_be_reached"},
                                                             {"projection.beyond_horizon", true},
                                                             {"projection.high_days", null}});
    // Forty days with no reading in the last 24 hours but the last: no last-day rate.
    QTest::newRow("no reading in the last day")
        << Lines({{0, 2.0}, {20, 1.9}, {38, 1.85}, {40, 1.84}}) << QStringList{"--end-voltage", "1.5"}
        << object({{"readings", 4},
                   {"rate_mv_per_day", 4.0},
                   {"rate_24h_mv_per_day", null},
                   {"projection.verdict", "cannot"},
                   {"projection.reason", "для прогноза нужно не меньше 5 показаний"}});
    // 40 mV a day exactly, every 6 hours for two days: the slopes are the line's, their uncertainty the
    // file's rounding alone (1 mV / sqrt(12) over the root of the times' sum of squares: 3.75 d² for all
    // nine readings, 0.625 d² for the last day's five).
    QTest::newRow("straight fall") << Lines(Straight(0.04, 2, 0.25)) << QStringList{"--end-voltage", "1.9"}
                                   << object({{"rates.whole_test.slope_mv_per_day", 40.0},
                                              {"rates.whole_test.slope_uncertainty_mv_per_day", 0.149071},
                                              {"rates.whole_test.mean_mv_per_day", 40.0},
                                              {"rates.whole_test.below_mv_per_day", null},
                                              {"rates.whole_test.span_days", 2.0},
                                              {"rates.whole_test.readings", 9},
                                              {"rates.last_24h.slope_mv_per_day", 40.0},
                                              {"rates.last_24h.slope_uncertainty_mv_per_day", 0.365148},
                                              {"rates.last_24h.readings", 5},
                                              {"rates.last_24h_spans_a_day", true},
                                              {"projection.window.start_days", 0.0},
                                              {"projection.window.end_days", 2.0},
                                              {"projection.window.readings", 9},
                                              {"projection.excluded", QJsonArray()}});
    // Eight minutes: the last day's rate covers them only.
    QTest::newRow("eight minutes") << Lines(Straight(1.44, 8.0 / 1440, 1.0 / 1440)) << QStringList{}
                                   << object({{"rates.last_24h.span_days", 0.00555556},
                                              {"rates.last_24h_spans_a_day", false},
                                              {"rates.last_24h.readings", 9},
                                              {"projection.window", null},
                                              {"projection.models", QJsonArray()}});
    // 0.2 mV a day read hourly at the file's millivolt: every reading 2.000 V; the rate is below a bound.
    QTest::newRow("below the resolution")
        << Lines(Straight(0.0002, 1, 1.0 / 24)) << QStringList{}
        << object({{"rates.last_24h.slope_mv_per_day", 0.0},
                   {"rates.last_24h.slope_uncertainty_mv_per_day", 0.192154},
                   {"rates.last_24h.below_mv_per_day", 0.4},
                   {"rates.whole_test.below_mv_per_day", 0.4}});
    // A reading 40 mV off the curve at day 5 is left out of the fit, and named.
    QList<std::pair<double, double>> glitch = Falling();
    glitch[10].second -= 0.040;
    QTest::newRow("a reading left out") << Lines(glitch) << QStringList{"--end-voltage", "1.3"}
                                        << object({{"projection.verdict", "projected"},
                                                   {"projection.excluded.0.days", 5.0},
                                                   {"projection.excluded.0.volts", glitch[10].second},
                                                   {"projection.excluded.0.why", "далеко от кривой"},
                                                   {"projection.window.excluded_readings", 1}});
    // Lines that hold no reading are passed over.
    QStringList typed = Lines(Falling());
    typed.insert(3, QStringLiteral("записано вручную"));
    typed.insert(5, QString());
    QTest::newRow("typed line") << typed << QStringList{}
                                << object({{"readings", 21}, {"unreadable_lines", 1}});
}

void TestReport::json() {
    QFETCH(QStringList, lines);
    QFETCH(QStringList, options);
    QFETCH(QJsonObject, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("испытание 1.txt"));
    QVERIFY(WriteResultsBytes(path, ResultsFileBytes(lines)));
    const Run run = RunReport(QStringList{"--json", path} + options);
    QVERIFY2(run.Code == 0, run.Err.constData());
    QJsonParseError error;
    const QJsonObject json = QJsonDocument::fromJson(run.Out, &error).object();
    QVERIFY2(error.error == QJsonParseError::NoError, run.Out.constData());
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        const QString key = it.key();
        const QJsonValue actual = At(json, key);
        const QString message = key + QStringLiteral(" in\n") + QString::fromUtf8(run.Out);
        if (it->isDouble())
            QVERIFY2(actual.isDouble() && std::abs(actual.toDouble() - it->toDouble()) < 1e-6,
                     qPrintable(message));
        else
            QVERIFY2(actual == *it, qPrintable(message));
    }
    // A stated interval holds its time and starts at the last reading or later.
    const QJsonObject p = json[QStringLiteral("projection")].toObject();
    if (p[QStringLiteral("verdict")] == QStringLiteral("projected")) {
        const double days = p[QStringLiteral("days")].toDouble();
        QVERIFY(p[QStringLiteral("low_days")].toDouble() <= days &&
                days <= p[QStringLiteral("high_days")].toDouble());
        QVERIFY(p[QStringLiteral("low_days")].toDouble() >= json[QStringLiteral("last_days")].toDouble());
        // The same interval as an expanded uncertainty, the horizon in spans of the window, the model
        // forms' weights summing to one, and the first reading at or below the end voltage after the last.
        QVERIFY(std::abs(At(p, "uncertainty.minus_days").toDouble() - (days - p["low_days"].toDouble())) <
                1e-6);
        QVERIFY(At(p, "uncertainty.coverage_factor").toDouble() >= 1.96);
        const double last = json[QStringLiteral("last_days")].toDouble();
        QVERIFY(std::abs(p["horizon_ratio"].toDouble() -
                         (days - last) / At(p, "window.span_days").toDouble()) < 1e-4);
        double weights = 0;
        for (const QJsonValue form : p["models"].toArray())
            weights += form[QStringLiteral("weight")].toDouble();
        QVERIFY2(std::abs(weights - 1) < 1e-4, qPrintable(QString::number(weights)));
        QVERIFY(p["scatter_volts"].toDouble() > 0);
        QVERIFY(p["slope_at_last_mv_per_day"].toDouble() > 0 &&
                p["slope_at_last_uncertainty_mv_per_day"].toDouble() > 0);
        const QJsonValue first = p["first_reading_below"];
        if (!first.isNull())
            QVERIFY(last <= first["low_days"].toDouble() &&
                    first["low_days"].toDouble() <= first["days"].toDouble() &&
                    first["days"].toDouble() <= first["high_days"].toDouble());
    }
}

void TestReport::errors_data() {
    QTest::addColumn<QStringList>("arguments"); // FILE: a results file of the lines below; DIR: a folder
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("no file named") << QStringList{"--json"} << QStringList{} << 2 << "no results file";
    QTest::newRow("no output") << QStringList{"FILE"} << Lines(Falling()) << 2 << "--json or --pdf";
    QTest::newRow("unknown option") << QStringList{"--json", "FILE", "--end"} << Lines(Falling()) << 2
                                    << "unknown option --end";
    QTest::newRow("end voltage no number") << QStringList{"--json", "FILE", "--end-voltage", "1.8V"}
                                           << Lines(Falling()) << 2 << "--end-voltage needs a number";
    QTest::newRow("missing file") << QStringList{"--json", "DIR/none.txt"} << QStringList{} << 1
                                  << "no such file";
    QTest::newRow("a folder") << QStringList{"--json", "DIR"} << QStringList{} << 1 << "not a regular file";
    QTest::newRow("two readings") << QStringList{"--json", "FILE"} << Lines({{0, 2.0}, {1, 1.9}}) << 1
                                  << "2 readings; a report needs at least three";
    QTest::newRow("empty file") << QStringList{"--json", "FILE"} << QStringList{} << 1 << "0 readings";
    QTest::newRow("pdf into no folder")
        << QStringList{"--pdf", "DIR/none/out.pdf", "FILE"} << Lines(Falling()) << 1 << "cannot write";
}

void TestReport::errors() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, lines);
    QFETCH(int, code);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("results.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(lines.isEmpty() ? QByteArray() : ResultsFileBytes(lines));
    file.close();
    for (QString& a : arguments)
        a = a == u"FILE" ? path : a.replace(QStringLiteral("DIR"), dir.path());
    const Run run = RunReport(arguments);
    QCOMPARE(run.Code, code);
    QVERIFY2(run.Out.isEmpty(), run.Out.constData());
    QVERIFY2(QString::fromLocal8Bit(run.Err).contains(message), run.Err.constData());
}

void TestReport::pdfOfOnePage() {
    QTemporaryDir dir;
    const QString results = dir.filePath(QStringLiteral("results.txt"));
    QVERIFY(WriteResultsBytes(results, ResultsFileBytes(Lines(Falling()))));
    const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
    // JSON and PDF at once, without a display.
    const Run run = RunReport({"--pdf", pdf, "--json", results, "--end-voltage", "1.3", "--end-time", "30"});
    QVERIFY2(run.Code == 0, run.Err.constData());
    QVERIFY(run.Out.contains("\"projected\""));
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("%PDF-"));
    QCOMPARE(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page "), 1);
}

// The acceptance criterion from the identity file beside the results file, and its decision.
void TestReport::criterion_data() {
    QTest::addColumn<QByteArray>("identity");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("decision");
    QTest::newRow("none") << QByteArray("object=A\n") << QString() << QString();
    QTest::newRow("voltage kept") << QByteArray(
                                         "criterion=voltage_after\ncriterion_volts=1.25\ncriterion_days=10\n")
                                  << "voltage_after"
                                  << "meets";
    QTest::newRow("rate kept")
        << QByteArray("criterion=rate_at_most\ncriterion_rate_mv_per_day=100\ncriterion_days=10\n")
        << "rate_at_most"
        << "meets";
    // Already below the limit at the last reading: the voltage only falls.
    QTest::newRow("voltage already below")
        << QByteArray("criterion=end_not_before\ncriterion_volts=1.5\ncriterion_days=30\n")
        << "end_not_before"
        << "fails";
}

void TestReport::criterion() {
    QFETCH(QByteArray, identity);
    QFETCH(QString, kind);
    QFETCH(QString, decision);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run7.txt"));
    QVERIFY(WriteResultsBytes(path, ResultsFileBytes(Lines(Falling()))));
    QVERIFY(WriteResultsBytes(dir.filePath(QStringLiteral("run7.test.ini")), identity));
    const Run run = RunReport({"--json", path});
    QVERIFY2(run.Code == 0, run.Err.constData());
    const QJsonObject json = QJsonDocument::fromJson(run.Out).object();
    if (kind.isEmpty()) {
        for (const char* key : {"criterion", "decision", "decided_days", "earliest_decision_days"})
            QVERIFY2(json.contains(QLatin1String(key)) && json[QLatin1String(key)].isNull(), key);
        return;
    }
    QCOMPARE(At(json, "criterion.kind").toString(), kind);
    QCOMPARE(At(json, "criterion.error_rate").toDouble(), 0.05);
    QCOMPARE(json["decision"].toString(), decision);
    // Decided at a reading of the test, and then no earliest day is told.
    const double decided = json["decided_days"].toDouble(-1);
    QVERIFY2(decided >= 0 && decided <= 10, run.Out.constData());
    QVERIFY(json["earliest_decision_days"].isNull());
}

QTEST_GUILESS_MAIN(TestReport)
#include "test_report.moc"
