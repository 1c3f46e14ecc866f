// The CSV export byte for byte, whatever the operator's locale, and its file handling.
#include "link/devicestate.h"
#include "platform/dialogs.h"
#include "platform/messagebox.h"
#include "platform/numtext.h"
#include "results/readingscsv.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

namespace {

const std::vector<Reading> Readings{{0.04166667, 3.142}, {0.5, 2.5}, {1.25, 2.0}};

const QByteArray Header = "instrument_days,hours_since_first,datetime,volts\r\n";

// Day 0 of the instrument clock at 10 March 2025, 08:00 at three hours east of UTC.
std::optional<QDateTime> Calendar(double days) {
    const QDateTime zero(QDate(2025, 3, 10), QTime(8, 0), Qt::OffsetFromUTC, 3 * 3600);
    return zero.addMSecs(qint64(days * 86'400'000 + 0.5));
}

QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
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
                                           << Header + "0.04166667,0.000000,,3.142\r\n"
                                                       "0.50000000,11.000000,,2.500\r\n"
                                                       "1.25000000,29.000000,,2.000\r\n";
    QTest::newRow("with calendar time and comments")
        << true
        << QStringList{QStringLiteral("Саморазряд: показания файла /a\nb"), QStringLiteral("Экспорт: сейчас")}
        << "# Саморазряд: показания файла /a b\r\n# Экспорт: сейчас\r\n" + Header +
               "0.04166667,0.000000,2025-03-10T09:00:00+03:00,3.142\r\n"
               "0.50000000,11.000000,2025-03-10T20:00:00+03:00,2.500\r\n"
               "1.25000000,29.000000,2025-03-11T14:00:00+03:00,2.000\r\n";
}

void TestReadingsCsv::bytes() {
    QFETCH(bool, dated);
    QFETCH(QStringList, comments);
    QFETCH(QByteArray, expected);
    QCOMPARE(ReadingsCsv(Readings, dated ? CalendarOf(Calendar) : CalendarOf(), comments), expected);
    // A reading the calendar cannot date leaves its cell empty, the others as they are.
    const CalendarOf partly = [](double days) { return days < 1 ? Calendar(days) : std::nullopt; };
    if (dated) QVERIFY(ReadingsCsv(Readings, partly, {}).endsWith("\r\n1.25000000,29.000000,,2.000\r\n"));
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
