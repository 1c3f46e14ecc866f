// The CSV export byte for byte, whatever the operator's locale, and its file handling.
#include "link/devicestate.h"
#include "platform/dialogs.h"
#include "platform/messagebox.h"
#include "platform/numtext.h"
#include "results/readingscsv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <cmath>
#include <vector>

namespace {

const std::vector<Reading> Readings{{0.04166667, 3.142}, {0.5, 2.5}, {1.25, 2.0}};

const QByteArray Header = "instrument_days,hours_since_first,datetime,volts,local_datetime\r\n";

// Day 0 of the instrument clock at 10 March 2025, 08:00 at three hours east of UTC.
std::optional<QDateTime> Calendar(double days) {
    const QDateTime zero(QDate(2025, 3, 10), QTime(8, 0), Qt::OffsetFromUTC, 3 * 3600);
    return zero.addMSecs(qint64(days * 86'400'000 + 0.5));
}

QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// A cell as Gnumeric keeps it: its type (40 a number, 60 text, none for a formula), its format, its content.
struct Cell {
    int Type = 0;
    QString Format;
    QString Text;
    bool Formula = false;
};
using Sheet = QMap<QPair<int, int>, Cell>;

// The bytes opened as a spreadsheet opens a file named .csv, with nothing set by hand: Gnumeric's importer
// (ssconvert) guesses the separator and the type of every cell. Empty when it failed (`why` says how).
Sheet ImportAsSpreadsheet(const QByteArray& bytes, const QString& folder, QString& why) {
    const QString ssconvert = QStandardPaths::findExecutable(QStringLiteral("ssconvert"));
    if (ssconvert.isEmpty()) {
        why = QStringLiteral("ssconvert is missing: scripts/install-deps.sh test installs gnumeric");
        return {};
    }
    const QString csv = QDir(folder).filePath(QStringLiteral("import.csv"));
    const QString sheet = QDir(folder).filePath(QStringLiteral("import.gnumeric"));
    QFile::remove(sheet);
    {
        QFile file(csv);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            why = QStringLiteral("cannot write ") + csv;
            return {};
        }
    }
    QProcess convert;
    convert.setProcessChannelMode(QProcess::MergedChannels);
    convert.start(ssconvert, {csv, sheet});
    if (!convert.waitForFinished(60000) || convert.exitCode() != 0 || !QFileInfo::exists(sheet)) {
        why = QString::fromUtf8(convert.readAll());
        return {};
    }
    QProcess unzip;
    unzip.start(QStringLiteral("gzip"), {QStringLiteral("-dc"), sheet});
    unzip.waitForFinished(30000);
    QXmlStreamReader xml(unzip.readAllStandardOutput());
    Sheet cells;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"Cell") continue;
        const QXmlStreamAttributes a = xml.attributes();
        const QPair<int, int> at(a.value(QStringLiteral("Row")).toInt(),
                                 a.value(QStringLiteral("Col")).toInt());
        Cell cell{a.value(QStringLiteral("ValueType")).toInt(),
                  a.value(QStringLiteral("ValueFormat")).toString(),
                  {},
                  false};
        cell.Formula =
            !a.hasAttribute(QStringLiteral("ValueType")) || a.hasAttribute(QStringLiteral("ExprID"));
        cell.Text = xml.readElementText();
        cell.Formula = cell.Formula || cell.Text.startsWith(u'=');
        cells.insert(at, cell);
    }
    if (xml.hasError()) why = xml.errorString();
    if (cells.isEmpty() && why.isEmpty()) why = QStringLiteral("no cells");
    return cells;
}

} // namespace

class TestReadingsCsv : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void bytes_data();
    void bytes();
    void exportWritesBesideTheResultsFile();
    void spreadsheetImport();
    void textCell_data();
    void textCell();
    void hostileTextsStayText_data();
    void hostileTextsStayText();
    void exportFailureIsTold_data();
    void exportFailureIsTold();

private:
    QStringList messages_;
    QTemporaryDir dir_;
};

void TestReadingsCsv::init() {
    DevState = DeviceState{};
    messages_.clear();
    SetMessageHandler([this](const QString& text) { messages_.append(text); });
    // A comma locale: the file keeps its points.
    SetStationLocale(QLocale(QLocale::Russian));
}

void TestReadingsCsv::cleanup() {
    SetMessageHandler({});
    SetSaveDialogHandler({});
    SetStationLocale(QLocale::c());
}

void TestReadingsCsv::bytes_data() {
    QTest::addColumn<bool>("dated");
    QTest::addColumn<QStringList>("comments");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("without calendar time") << false << QStringList{}
                                           << Header + "0.04166667,0.000000,,3.142,\r\n"
                                                       "0.50000000,11.000000,,2.500,\r\n"
                                                       "1.25000000,29.000000,,2.000,\r\n";
    QTest::newRow("with calendar time and comments")
        << true
        << QStringList{QStringLiteral("Саморазряд: показания файла /a\nb"),
                       QStringLiteral("Задание прибора: напряжение окончания 1.424 В, время окончания 5 сут")}
        << Header + "0.04166667,0.000000,2025-03-10T09:00:00+03:00,3.142,2025-03-10 09:00:00\r\n"
                    "0.50000000,11.000000,2025-03-10T20:00:00+03:00,2.500,2025-03-10 20:00:00\r\n"
                    "1.25000000,29.000000,2025-03-11T14:00:00+03:00,2.000,2025-03-11 14:00:00\r\n"
                    "\"# Саморазряд: показания файла /a b\"\r\n"
                    "\"# Задание прибора: напряжение окончания 1.424 В, время окончания 5 сут\"\r\n";
}

void TestReadingsCsv::bytes() {
    QFETCH(bool, dated);
    QFETCH(QStringList, comments);
    QFETCH(QByteArray, expected);
    QCOMPARE(ReadingsCsv(Readings, dated ? CalendarOf(Calendar) : CalendarOf(), comments), expected);
    // A reading the calendar cannot date leaves its cell empty, the others as they are.
    const CalendarOf partly = [](double days) { return days < 1 ? Calendar(days) : std::nullopt; };
    if (dated) QVERIFY(ReadingsCsv(Readings, partly, {}).endsWith("\r\n1.25000000,29.000000,,2.000,\r\n"));
}

void TestReadingsCsv::exportWritesBesideTheResultsFile() {
    DevState.Files.SelfRezFileName = dir_.filePath(QStringLiteral("test 1.txt"));
    QString offered;
    SetSaveDialogHandler([&offered, this](SaveDialogSpec& request) -> std::optional<QString> {
        offered = request.InitialPath;
        return dir_.filePath(QStringLiteral("out.csv"));
    });
    ExportReadingsCsv(nullptr, [] { return Readings; }, {}, {QStringLiteral("один")});
    QCOMPARE(offered, dir_.filePath(QStringLiteral("test 1.csv")));
    QCOMPARE(ReadBytes(dir_.filePath(QStringLiteral("out.csv"))),
             ReadingsCsv(Readings, {}, {QStringLiteral("один")}));
    QVERIFY(messages_.isEmpty());

    // Cancelled: nothing written, nothing said.
    SetSaveDialogHandler([](SaveDialogSpec&) { return std::nullopt; });
    ExportReadingsCsv(nullptr, [] { return Readings; }, {}, {});
    QVERIFY(messages_.isEmpty());
}

// The file as a spreadsheet opens it, with nothing set by hand: Gnumeric's importer takes the header from
// the first row, numbers as numbers, the local date and time as a date, the ISO time with its offset as
// text, and each comment line as one cell.
void TestReadingsCsv::spreadsheetImport() {
    QString why;
    const Sheet cells = ImportAsSpreadsheet(
        ReadingsCsv(Readings, Calendar,
                    {QStringLiteral("Объект испытания: АКБ-17, банка 3"),
                     QStringLiteral("Задание прибора: напряжение окончания 1.424 В, время окончания 5 сут")}),
        dir_.path(), why);
    QVERIFY2(!cells.isEmpty(), qPrintable(why));
    const QStringList header{"instrument_days", "hours_since_first", "datetime", "volts", "local_datetime"};
    for (int col = 0; col < header.size(); ++col) {
        QCOMPARE(cells.value({0, col}).Type, 60);
        QCOMPARE(cells.value({0, col}).Text, header[col]);
    }
    for (int row = 1; row <= 3; ++row) {
        QCOMPARE(cells.value({row, 0}).Type, 40);
        QCOMPARE(cells.value({row, 1}).Type, 40);
        QCOMPARE(cells.value({row, 2}).Type, 60); // ISO 8601 with the offset stays as written
        QCOMPARE(cells.value({row, 3}).Type, 40);
        // A date: a number of days with a date format.
        const Cell& date = cells.value({row, 4});
        QCOMPARE(date.Type, 40);
        QVERIFY2(date.Format.contains(QStringLiteral("yy")), qPrintable(date.Format));
    }
    QVERIFY(std::abs(cells.value({1, 3}).Text.toDouble() - 3.142) < 1e-9);
    // 10 March 2025, 09:00: day 45726 of the spreadsheets' calendar and three eighths of a day.
    QVERIFY(std::abs(cells.value({1, 4}).Text.toDouble() - 45726.375) < 1e-6);
    // The comments: one cell each, in the first column, their commas kept.
    QCOMPARE(cells.value({4, 0}).Text, QStringLiteral("# Объект испытания: АКБ-17, банка 3"));
    QCOMPARE(cells.value({5, 0}).Text,
             QStringLiteral("# Задание прибора: напряжение окончания 1.424 В, время окончания 5 сут"));
    for (int row = 4; row <= 5; ++row)
        for (int col = 1; col < header.size(); ++col)
            QVERIFY2(!cells.contains({row, col}),
                     qPrintable(QStringLiteral("row %1 col %2").arg(row).arg(col)));
}

void TestReadingsCsv::textCell_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("plain") << QStringLiteral("АКБ-17") << QByteArray("\"АКБ-17\"");
    QTest::newRow("empty") << QString() << QByteArray("\"\"");
    QTest::newRow("separators inside") << QStringLiteral("a,b;c\td") << QByteArray("\"a,b;c\td\"");
    QTest::newRow("quotes doubled") << QStringLiteral("\"A\" \"\"") << QByteArray("\"\"\"A\"\" \"\"\"\"\"");
    QTest::newRow("equals") << QStringLiteral("=1+1") << QByteArray("\"'=1+1\"");
    QTest::newRow("plus") << QStringLiteral("+7 495") << QByteArray("\"'+7 495\"");
    QTest::newRow("minus") << QStringLiteral("-4+5") << QByteArray("\"'-4+5\"");
    QTest::newRow("at") << QStringLiteral("@SUM(1") << QByteArray("\"'@SUM(1\"");
    QTest::newRow("tab") << QStringLiteral("\t=1") << QByteArray("\"'\t=1\"");
    QTest::newRow("carriage return") << QStringLiteral("\r=1") << QByteArray("\"'\r=1\"");
    QTest::newRow("command with a quote")
        << QStringLiteral("=cmd|' /C calc'!A0\"") << QByteArray("\"'=cmd|' /C calc'!A0\"\"\"");
    QTest::newRow("formula later in the text") << QStringLiteral("# x =1+1") << QByteArray("\"# x =1+1\"");
}

void TestReadingsCsv::textCell() {
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(CsvTextCell(text), expected);
}

// What an operator may type as the object or the note, among them texts that would become formulas if a
// separator split them off or a quote ended the cell early.
const QStringList HostileTexts{
    QStringLiteral("=1+1"),
    QStringLiteral("-4+5"),
    QStringLiteral("+1"),
    QStringLiteral("@SUM(1"),
    QStringLiteral("=cmd|' /C calc'!A0"),
    QStringLiteral("АКБ-17, банка 3;=1+1"),
    QStringLiteral("a;-4+5,@SUM(1;+1"),
    QStringLiteral("\"АКБ-17\" =1+1"),
    QStringLiteral("x\";=2+2;\""),
    QStringLiteral("a\t=1+1\t-2"),
    QStringLiteral("a\n=1+1"),
};

// The file as a spreadsheet reads it: with the comma the file uses, and with the semicolon a spreadsheet set
// up for Russian takes as its list separator. Gnumeric picks the separator from the first line after the
// header that begins with a quote: the character after its closing quote and a blank, so a probe line
// `"probe" ;` there makes it read with semicolons.
void TestReadingsCsv::hostileTextsStayText_data() {
    QTest::addColumn<bool>("semicolons");
    QTest::newRow("comma, as the file says") << false;
    QTest::newRow("semicolon, as a Russian-locale spreadsheet") << true;
}

void TestReadingsCsv::hostileTextsStayText() {
    QFETCH(bool, semicolons);
    const std::vector<Reading> readings{{0.5, 2.5}, {1.0, -0.125}, {1.5, -4.0}};
    QStringList comments;
    for (const QString& text : HostileTexts)
        comments << QStringLiteral("Объект испытания: ") + text << QStringLiteral("Примечание: ") + text;
    QByteArray bytes = ReadingsCsv(readings, Calendar, comments);
    if (semicolons) bytes.insert(bytes.indexOf('\n') + 1, "\"probe\" ;\r\n");
    QString why;
    const Sheet cells = ImportAsSpreadsheet(bytes, dir_.path(), why);
    QVERIFY2(!cells.isEmpty(), qPrintable(why));

    for (auto at = cells.cbegin(); at != cells.cend(); ++at)
        QVERIFY2(!at.value().Formula, qPrintable(QStringLiteral("row %1 col %2 became a formula: %3")
                                                     .arg(at.key().first)
                                                     .arg(at.key().second)
                                                     .arg(at.value().Text)));
    const int firstComment = 1 + int(readings.size()) + (semicolons ? 1 : 0);
    for (int k = 0; k < comments.size(); ++k) {
        const int row = firstComment + k;
        QCOMPARE(cells.value({row, 0}).Type, 60);
        QCOMPARE(cells.value({row, 0}).Text,
                 QStringLiteral("# ") + QString(comments[k]).replace(u'\n', u' '));
        QVERIFY2(!cells.contains({row, 1}), qPrintable(QStringLiteral("comment %1 split").arg(k)));
    }
    if (semicolons) {
        // Read with semicolons indeed: the header and each row of readings are one cell.
        QCOMPARE(cells.value({1, 0}).Text, QStringLiteral("probe"));
        QCOMPARE(cells.value({0, 0}).Text, QString::fromLatin1(Header.trimmed()));
        QVERIFY(!cells.contains({0, 1}) && !cells.contains({2, 1}));
        return;
    }
    // Every reading a number, the negative ones too.
    for (int k = 0; k < int(readings.size()); ++k) {
        const int row = 1 + k;
        for (const int col : {0, 1, 3})
            QVERIFY2(
                cells.value({row, col}).Type == 40,
                qPrintable(
                    QStringLiteral("row %1 col %2: %3").arg(row).arg(col).arg(cells.value({row, col}).Text)));
        QCOMPARE(cells.value({row, 3}).Text.toDouble(), readings[std::size_t(k)].Volts);
    }
}

void TestReadingsCsv::exportFailureIsTold_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("vanished folder") << QStringLiteral("gone/out.csv");
    QTest::newRow("read-only file") << QStringLiteral("locked.csv");
}

void TestReadingsCsv::exportFailureIsTold() {
    QFETCH(QString, name);
    const QString path = dir_.filePath(name);
    QFile locked(dir_.filePath(QStringLiteral("locked.csv")));
    QVERIFY(locked.open(QIODevice::WriteOnly));
    locked.write("old");
    locked.close();
    QVERIFY(locked.setPermissions(QFileDevice::ReadOwner));
    SetSaveDialogHandler([path](SaveDialogSpec&) -> std::optional<QString> { return path; });
    ExportReadingsCsv(nullptr, [] { return Readings; }, {}, {});
    QCOMPARE(messages_, QStringList{CsvSaveFailedMessage});
    QCOMPARE(ReadBytes(locked.fileName()), QByteArray("old"));
    QVERIFY(locked.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
}

QTEST_MAIN(TestReadingsCsv)
#include "test_readingscsv.moc"
