// A station left alone for months: the faults it meets with nobody at the window. Nothing on the record
// path waits for a click (the station program runs with no screen, so no box it opens is ever answered),
// the link stays up and is answered at the instrument's pace while records wait, records resume by
// themselves once the fault is gone, one station alone writes a results file, and nothing another
// program wrote into the file is lost. Each test holds the results file against the readings the
// simulator stored.
#include "app/tmf.h"
#include "link/devicestate.h"
#include "platform/dialogs.h"
#include "platform/folderlock.h"
#include "platform/linelistview.h"
#include "results/resultsfile.h"
#include "results/testidentity.h"
#include "tests/e2e/e2edata.h"
#include "tests/e2e/simprocess.h"
#include "tests/e2e/stationprocess.h"
#include "tests/e2e/stationwindow.h"
#include "ui_tmf.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using namespace e2e;

namespace {

constexpr double MeasPeriodSeconds = 60.0;
// One line of the simulator's command log: 64 bytes in hex, separated by blanks.
constexpr qint64 CommandLogLineBytes = 64 * 3;

bool StartSim(SimProcess& sim, const QString& address, const QStringList& options, QString& why) {
    return sim.Start(QStringLiteral(KVR7_SIM), address, QStringList{"--noise", "0", "--init", "0"} + options,
                     why);
}

QStringList PreloadOptions(int count) {
    return {"--preload", QString::number(count), "--meas-period", QString::number(MeasPeriodSeconds)};
}

QStringList Preloaded(int count, const Discharge& object = Discharge{}) {
    return PreloadedLines(count, PeriodTicks(MeasPeriodSeconds), object);
}

QByteArray FileOf(const QStringList& dataLines) {
    return e2e::ResultsFileBytes(QStringList{ResultsHeaderText()} + dataLines);
}

qint64 CommandsLogged(const QString& log) {
    return QFileInfo(log).size() / CommandLogLineBytes;
}

// Command frames a second that reach the simulator over `ms`.
double CommandRate(const QString& log, int ms) {
    const qint64 before = CommandsLogged(log);
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(ms);
    return double(CommandsLogged(log) - before) * 1000.0 / double(clock.elapsed());
}

// Chooses the results file in the window and starts a test; back once ten readings are in.
void StartTest(StationWindow& station, const QString& results) {
    TMF& window = *station.Window();
    SetSaveDialogHandler([results](SaveDialogSpec&) { return std::optional<QString>(results); });
    QTRY_VERIFY_WITH_TIMEOUT(DevState.Link.LinkAlive && window.ui->ButtonSelfRezFile->isEnabled(), 10000);
    QTest::mouseClick(window.ui->ButtonSelfRezFile, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(window.ui->ButtonSTART1->isEnabled(), 10000);
    QTest::mouseClick(window.ui->ButtonSTART1, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(station.DataLineCount() >= 10, 20000);
}

QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// A tmpfs of its own while the object lives: a disk that can really be filled.
class SmallDisk {
public:
    explicit SmallDisk(int kib) {
        if (geteuid() != 0 || !dir_.isValid()) return;
        const QByteArray options = "size=" + QByteArray::number(kib) + "k,mode=0755";
        mounted_ = ::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                           options.constData()) == 0;
    }
    ~SmallDisk() {
        if (mounted_ && ::umount2(QFile::encodeName(dir_.path()).constData(), 0) != 0)
            ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool Mounted() const { return mounted_; }
    QString Path(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
};

// Writes until the disk takes no more.
bool FillDisk(const QString& path) {
    QFile filler(path);
    if (!filler.open(QIODevice::WriteOnly)) return false;
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    return true;
}

} // namespace

class TestE2eUnattended : public QObject {
    Q_OBJECT
private slots:
    void faultClearsWithNobodyClicking_data();
    void faultClearsWithNobodyClicking();
    void noFileKeepsTheLinkAnsweredAtItsPace();
    void oneStationAloneWritesAResultsFile();
    void folderLockThatCannotBeTakenIsARefusal_data();
    void folderLockThatCannotBeTakenIsARefusal();
    void otherProgramsEditsAreKept_data();
    void otherProgramsEditsAreKept();
    void lastLineWithoutItsEnd_data();
    void lastLineWithoutItsEnd();
    void newRunOfTheInstrumentIsTakenWhole();
    void unitShownIsTheUnitSent();
};

void TestE2eUnattended::faultClearsWithNobodyClicking_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("address");
    QTest::newRow("read-only results file") << "readonly"
                                            << "127.0.12.1";
    QTest::newRow("folder of the results file gone") << "nofolder"
                                                     << "127.0.12.2";
    QTest::newRow("full disk") << "full"
                               << "127.0.12.3";
}

// The station program with no screen: its message boxes wait for a click that never comes. The records
// wait in the instrument while the fault lasts, the link is answered at the instrument's pace, and once
// the fault is gone every record arrives, once, within a few seconds.
void TestE2eUnattended::faultClearsWithNobodyClicking() {
    QFETCH(QString, fault);
    QFETCH(QString, address);
    const int preload = 300;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    std::unique_ptr<SmallDisk> disk;
    QString results = dir.filePath(QStringLiteral("results.txt"));
    if (fault == "readonly") {
        QVERIFY(WriteFileBytes(results, FileOf({})));
        QVERIFY(QFile::setPermissions(results, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    } else if (fault == "nofolder") {
        results = dir.filePath(QStringLiteral("data/results.txt"));
    } else {
        // The file is made on the full disk: an append within the page a file already has would still fit.
        disk = std::make_unique<SmallDisk>(64);
        if (!disk->Mounted()) QSKIP("a small disk of its own needs the superuser and tmpfs");
        results = disk->Path(QStringLiteral("results.txt"));
        QVERIFY(FillDisk(disk->Path(QStringLiteral("filler"))));
    }
    const QString commands = dir.filePath(QStringLiteral("commands.log"));
    SimProcess sim;
    QString why;
    QVERIFY2(StartSim(sim, address, PreloadOptions(preload) + QStringList{"--log-commands", commands}, why),
             qPrintable(why));
    QVERIFY(WriteFileBytes(dir.filePath(QStringLiteral("Settings.bin")),
                           SettingsFileBytes({address, true, 0, "1", "1", 2, results})));
    StationProcess station(dir.path());
    QVERIFY(station.Start());

    // Connected, answering, taking nothing.
    QTRY_VERIFY_WITH_TIMEOUT(CommandsLogged(commands) > 20, 20000);
    const double waitingRate = CommandRate(commands, 3000);
    QCOMPARE(ResultsDataLineCount(results) > 0, false);
    QVERIFY2(waitingRate > 5.0 && waitingRate < 40.0, qPrintable(QString::number(waitingRate)));

    if (fault == "readonly")
        QVERIFY(QFile::setPermissions(results, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    else if (fault == "nofolder")
        QVERIFY(QDir().mkpath(QFileInfo(results).path()));
    else
        QVERIFY(QFile::remove(disk->Path(QStringLiteral("filler"))));
    QElapsedTimer resumed;
    resumed.start();
    QTRY_COMPARE_WITH_TIMEOUT(ResultsDataLineCount(results), qsizetype(preload), 20000);
    const qint64 resumeMs = resumed.elapsed();
    QVERIFY2(resumeMs < 8000, qPrintable(QString::number(resumeMs)));

    QVERIFY2(station.Terminate(why), qPrintable(why));
    QVERIFY2(sim.Stop(why), qPrintable(why));
    QCOMPARE(ReadFileBytes(results), FileOf(Preloaded(preload)));
    QCOMPARE(sim.Summary().RecordsAcknowledged, qint64(preload));
    // The link never dropped: one connection all along.
    QCOMPARE(sim.Summary().Connections, qint64(1));
    qInfo("%s: %.1f frames a second while records waited; all %d records on disk %lld ms after the fault was "
          "cleared",
          qPrintable(fault), waitingRate, preload, resumeMs);
}

// No results file chosen: the link stays up and is answered at the instrument's live pace, and once the
// operator chooses a file the first record goes at once.
void TestE2eUnattended::noFileKeepsTheLinkAnsweredAtItsPace() {
    const QString address = QStringLiteral("127.0.12.4");
    const int preload = 200;
    QTemporaryDir logs;
    const QString commands = logs.filePath(QStringLiteral("commands.log"));
    SimProcess sim;
    QString why;
    QVERIFY2(StartSim(sim, address, PreloadOptions(preload) + QStringList{"--log-commands", commands}, why),
             qPrintable(why));
    StationWindow station;
    QVERIFY(station.Ready());
    station.Open(SettingsFileBytes({address, true, 0, "1", "1", 2, QString()}));
    TMF& window = *station.Window();
    QTRY_VERIFY_WITH_TIMEOUT(DevState.Link.LinkAlive, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(DevState.Link.RecordWaitReason, RecordWait::NoFile, 10000);
    const double waitingRate = CommandRate(commands, 3000);
    QVERIFY2(waitingRate > 5.0 && waitingRate < 40.0, qPrintable(QString::number(waitingRate)));
    QVERIFY(DevState.Link.LinkAlive);
    QCOMPARE(station.Messages(), QStringList{ResultsNoFileMessage});

    const QString results = station.Path(QStringLiteral("results.txt"));
    SetSaveDialogHandler([&](SaveDialogSpec&) { return std::optional<QString>(results); });
    QElapsedTimer chosen;
    chosen.start();
    QTest::mouseClick(window.ui->ButtonSelfRezFile, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(station.DataLineCount() > 0, 5000);
    const qint64 firstMs = chosen.elapsed();
    QVERIFY2(firstMs < 500, qPrintable(QString::number(firstMs)));
    QTRY_COMPARE_WITH_TIMEOUT(station.DataLineCount(), qsizetype(preload), 20000);
    QCOMPARE(ReadFileBytes(results), FileOf(Preloaded(preload)));
    station.Close();
    QVERIFY2(sim.Stop(why), qPrintable(why));
    QCOMPARE(sim.Summary().Connections, qint64(1));
    qInfo("no file: %.1f frames a second while records waited; the first record %lld ms after the choice",
          waitingRate, firstMs);
}

// Two stations in different folders whose settings name the same results file: the one that has the file
// (its test running) writes it; the other is refused, its records wait in its instrument, and once the
// first lets go (its test stopped) the second takes the file and adds its readings after the first one's.
void TestE2eUnattended::oneStationAloneWritesAResultsFile() {
    const QString firstAddress = QStringLiteral("127.0.12.5");
    const QString secondAddress = QStringLiteral("127.0.12.6");
    const int preload = 200;
    const Discharge other{2.0, 1.1, 7200.0};
    QTemporaryDir shared, secondFolder;
    const QString results = shared.filePath(QStringLiteral("results.txt"));
    SimProcess firstSim, secondSim;
    QString why;
    // A reading every 50 ms of real time.
    QVERIFY2(StartSim(firstSim, firstAddress, {"--speed", "1200", "--meas-period", "60"}, why),
             qPrintable(why));
    QVERIFY2(StartSim(secondSim, secondAddress,
                      PreloadOptions(preload) + QStringList{"--v0", "2.0", "--vinf", "1.1", "--tau", "7200"},
                      why),
             qPrintable(why));
    StationWindow first;
    QVERIFY(first.Ready());
    first.Open(SettingsFileBytes({firstAddress, true, 0, "1", "10", 2, QString()}));
    StartTest(first, results);
    if (QTest::currentTestFailed()) return;

    QVERIFY(WriteFileBytes(secondFolder.filePath(QStringLiteral("Settings.bin")),
                           SettingsFileBytes({secondAddress, true, 0, "1", "1", 2, results})));
    StationProcess second(secondFolder.path());
    QVERIFY(second.Start());
    QTRY_VERIFY_WITH_TIMEOUT(
        ReadFileBytes(secondFolder.filePath(QStringLiteral("kvr7-journal.txt"))).contains("другая станция"),
        20000);
    QTest::qWait(1000);
    // Only the first station's readings are in the file, each once.
    const auto readings = [&] { return ResultsDataLines(ReadFileBytes(results)).value_or(QStringList()); };
    QCOMPARE(readings(), first.DataLines());

    QTest::mouseClick(first.Window()->ui->ButtonSTOP1, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!first.Window()->Results().LockHeld(), 5000);
    const QStringList firstTaken = first.DataLines();
    QTRY_COMPARE_WITH_TIMEOUT(readings().size(), firstTaken.size() + preload, 20000);
    QVERIFY2(second.Terminate(why), qPrintable(why));
    first.Close();
    QCOMPARE(readings(), firstTaken + Preloaded(preload, other));
    QVERIFY2(firstSim.Stop(why), qPrintable(why));
    QVERIFY2(secondSim.Stop(why), qPrintable(why));
    QCOMPARE(firstSim.Summary().RecordsAcknowledged, qint64(firstTaken.size()));
    QCOMPARE(firstTaken, StoredLinesFromLog(firstSim.Log()).mid(0, firstTaken.size()));
    QCOMPARE(secondSim.Summary().RecordsAcknowledged, qint64(preload));
    // No side file of a conflict: the results file, and the test's identity if one was given at the start.
    QStringList entries = Entries(shared.path());
    entries.removeAll(QFileInfo(TestIdentityPath(results)).fileName());
    QCOMPARE(entries, QStringList{QStringLiteral("results.txt")});
}

void TestE2eUnattended::folderLockThatCannotBeTakenIsARefusal_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("said");
    QTest::newRow("held by another station") << "held" << QByteArray("другая станция");
    QTest::newRow("the lock file a link") << "link" << QByteArray("Не удалось занять");
    QTest::newRow("a read-only folder") << "readonly" << QByteArray("Не удалось занять");
}

// A station that cannot take its folder's lock, for whatever reason, does not start; with no screen it
// says why on stderr and ends at once rather than wait behind a box.
void TestE2eUnattended::folderLockThatCannotBeTakenIsARefusal() {
    QFETCH(QString, kind);
    QFETCH(QByteArray, said);
    QTemporaryDir dir, elsewhere;
    const QString lockPath = dir.filePath(FolderLock::FileName);
    FolderLock other;
    if (kind == "held") {
        QCOMPARE(other.Acquire(dir.path()), FolderLock::Result::Acquired);
    } else if (kind == "link") {
        QVERIFY(QFile::link(elsewhere.filePath(QStringLiteral("lock")), lockPath));
    } else {
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        // Root passes every permission: the folder is made read-only for the mount as well.
        if (geteuid() == 0 &&
            ::mount(QFile::encodeName(dir.path()).constData(), QFile::encodeName(dir.path()).constData(),
                    nullptr, MS_BIND, nullptr) == 0 &&
            ::mount(nullptr, QFile::encodeName(dir.path()).constData(), nullptr,
                    MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            QFAIL("cannot make the folder read-only");
    }
    const auto unmount = qScopeGuard([&] {
        if (kind == "readonly") {
            if (geteuid() == 0) ::umount2(QFile::encodeName(dir.path()).constData(), MNT_DETACH);
            QFile::setPermissions(dir.path(),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
    });
    const QStringList before = Entries(dir.path());
    StationProcess station(dir.path());
    QVERIFY(station.Start());
    QTRY_VERIFY_WITH_TIMEOUT(!station.Running(), 20000);
    QVERIFY(station.ExitedNormally());
    QCOMPARE(station.ExitCode(), 1);
    QVERIFY2(station.Output().contains(said), station.Output().constData());
    QCOMPARE(Entries(dir.path()), before);
}

void TestE2eUnattended::otherProgramsEditsAreKept_data() {
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("address");
    QTest::newRow("a line appended by hand") << "append"
                                             << "127.0.12.7";
    QTest::newRow("a line deleted by hand") << "delete"
                                            << "127.0.12.8";
    QTest::newRow("the file truncated") << "truncate"
                                        << "127.0.12.9";
    QTest::newRow("another file swapped in by rename") << "swap"
                                                       << "127.0.12.10";
    QTest::newRow("a script appending all along") << "script"
                                                  << "127.0.12.11";
}

// Another program changes the results file while a test runs. Nothing it wrote is removed or put back,
// every reading the station acknowledged is on disk (in the file, or in the file beside it that the
// station names), and the operator is told once.
void TestE2eUnattended::otherProgramsEditsAreKept() {
    QFETCH(QString, edit);
    QFETCH(QString, address);
    SimProcess sim;
    QString why;
    // A reading every 50 ms of real time.
    QVERIFY2(StartSim(sim, address, {"--speed", "1200", "--meas-period", "60"}, why), qPrintable(why));
    StationWindow station;
    QVERIFY(station.Ready());
    const QString results = station.Path(QStringLiteral("results.txt"));
    station.Open(SettingsFileBytes({address, true, 0, "1", "10", 2, QString()}));
    StartTest(station, results);
    if (QTest::currentTestFailed()) return;

    const QByteArray foreign = Cp1251Bytes(QStringLiteral("заметка оператора"));
    QByteArray edited;
    int scriptLines = 0;
    QTimer script;
    if (edit == "append" || edit == "script") {
        const auto appendLine = [&] {
            QFile file(results);
            if (file.open(QIODevice::Append))
                file.write(foreign + ' ' + QByteArray::number(++scriptLines) + "\r\n");
        };
        appendLine();
        if (edit == "script") {
            connect(&script, &QTimer::timeout, this, appendLine);
            script.start(37);
        }
    } else {
        QByteArray bytes = ReadFileBytes(results);
        const qsizetype lineEnd = bytes.indexOf("\r\n", bytes.indexOf("\r\n") + 2);
        if (edit == "delete")
            bytes.remove(bytes.indexOf("\r\n") + 2, lineEnd - bytes.indexOf("\r\n"));
        else if (edit == "truncate")
            bytes.clear();
        else
            bytes = FileOf({QStringLiteral("0,50000000 1,000")});
        edited = bytes;
        const QString temporary = station.Path(QStringLiteral("edited.tmp"));
        QVERIFY(WriteFileBytes(temporary, bytes));
        if (edit == "swap") {
            QVERIFY(::rename(QFile::encodeName(temporary).constData(),
                             QFile::encodeName(results).constData()) == 0);
        } else {
            QFile file(results);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(bytes);
            QFile::remove(temporary);
        }
    }
    const auto readingsListed = [&] {
        return station.DataLines().filter(QRegularExpression(QStringLiteral("^\\d"))).size();
    };
    const qsizetype atEdit = readingsListed();
    QTRY_VERIFY_WITH_TIMEOUT(readingsListed() >= atEdit + 20, 20000);
    script.stop();
    QTest::mouseClick(station.Window()->ui->ButtonSTOP1, Qt::LeftButton);
    QTest::qWait(300);
    station.Close();
    QVERIFY2(sim.Stop(why), qPrintable(why));

    const QStringList stored = StoredLinesFromLog(sim.Log());
    const std::optional<QStringList> fileLines = CrLfLines(ReadFileBytes(results));
    QVERIFY(fileLines);
    // What the station acknowledged: the simulator's readings up to the last one acknowledged.
    const qint64 acknowledged = sim.Summary().RecordsAcknowledged;
    QVERIFY(acknowledged >= atEdit + 20);
    const QStringList taken = stored.mid(0, int(acknowledged));
    QStringList readingsInFile;
    for (const QString& line : *fileLines)
        if (!line.startsWith(QStringLiteral("заметка")) && line != ResultsHeaderText())
            readingsInFile << line;
    const QStringList beside =
        QDir(station.Path(QString())).entryList({QStringLiteral("results.station-*.txt")});

    if (edit == "append" || edit == "script") {
        // The other program's lines stay, in the order they came; the station's are all there, once.
        QCOMPARE(readingsInFile, taken);
        int kept = 0;
        for (const QString& line : *fileLines)
            if (line.startsWith(QStringLiteral("заметка")))
                QCOMPARE(line, QStringLiteral("заметка оператора %1").arg(++kept));
        QCOMPARE(kept, scriptLines);
        QVERIFY(beside.isEmpty());
        QCOMPARE(station.Messages().size(), 1);
    } else {
        // The file stays as the other program left it, the station goes on after it, and every reading it
        // took is in the file beside it.
        QVERIFY(ReadFileBytes(results).startsWith(edited));
        QCOMPARE(beside.size(), 1);
        const std::optional<QStringList> kept = CrLfLines(ReadFileBytes(station.Path(beside.front())));
        QVERIFY(kept);
        QCOMPARE(kept->mid(1), taken.mid(0, kept->size() - 1));
        QVERIFY(kept->size() - 1 >= atEdit);
        QStringList after =
            CrLfLines(ReadFileBytes(results))->mid(CrLfLines(edited).value_or(QStringList()).size());
        // An emptied file gets the header back before the next reading.
        if (edited.isEmpty() && !after.isEmpty() && after.front() == ResultsHeaderText()) after.removeFirst();
        QCOMPARE(after, taken.mid(kept->size() - 1));
        QCOMPARE(station.Messages().size(), 1);
        QVERIFY2(station.Messages().front().contains(beside.front()), qPrintable(station.Messages().front()));
        QVERIFY(ReadFileBytes(station.Path(QStringLiteral("kvr7-journal.txt")))
                    .contains(beside.front().toUtf8()));
    }
}

void TestE2eUnattended::lastLineWithoutItsEnd_data() {
    QTest::addColumn<bool>("whole");
    QTest::newRow("a whole reading") << true;
    QTest::newRow("a reading cut short") << false;
}

// A file whose last line lacks its CR LF (an editor saved it so, or a crash cut an append short): a whole
// reading stays; the bytes of a cut one go to a file beside it that the journal names. Either way the
// instrument's records follow, each once.
void TestE2eUnattended::lastLineWithoutItsEnd() {
    QFETCH(bool, whole);
    const QString address = whole ? QStringLiteral("127.0.12.12") : QStringLiteral("127.0.12.13");
    const int preload = 50;
    QTemporaryDir dir;
    const QString results = dir.filePath(QStringLiteral("results.txt"));
    const QStringList earlier = Preloaded(3, Discharge{3.0, 2.0, 600.0});
    const QByteArray last = Cp1251Bytes(earlier.back());
    QVERIFY(WriteFileBytes(results, FileOf(earlier.mid(0, 2)) + (whole ? last : last.left(last.size() - 2))));
    QVERIFY(WriteFileBytes(dir.filePath(QStringLiteral("Settings.bin")),
                           SettingsFileBytes({address, true, 0, "1", "1", 2, results})));
    SimProcess sim;
    QString why;
    QVERIFY2(StartSim(sim, address, PreloadOptions(preload), why), qPrintable(why));
    StationProcess station(dir.path());
    QVERIFY(station.Start());
    QTRY_COMPARE_WITH_TIMEOUT(ResultsDataLineCount(results), qsizetype((whole ? 3 : 2) + preload), 20000);
    QVERIFY2(station.Terminate(why), qPrintable(why));
    QVERIFY2(sim.Stop(why), qPrintable(why));
    QCOMPARE(ReadFileBytes(results), FileOf((whole ? earlier : earlier.mid(0, 2)) + Preloaded(preload)));
    const QStringList beside = QDir(dir.path()).entryList({QStringLiteral("results.cut-*.txt")});
    if (whole) {
        QVERIFY(beside.isEmpty());
    } else {
        QCOMPARE(beside.size(), 1);
        QCOMPARE(ReadFileBytes(dir.filePath(beside.front())), last.left(last.size() - 2));
        QVERIFY(ReadFileBytes(dir.filePath(QStringLiteral("kvr7-journal.txt")))
                    .contains(beside.front().toUtf8()));
    }
}

// The instrument starts anew (its power cycled, say) while the station runs: a new run whose record 1 has
// time 0 and the same reading as record 1 of the run before. It is a new reading, not a repeat: the
// instrument held nothing between the two runs.
void TestE2eUnattended::newRunOfTheInstrumentIsTakenWhole() {
    const QString address = QStringLiteral("127.0.12.14");
    StationWindow station;
    QVERIFY(station.Ready());
    const QString results = station.Path(QStringLiteral("results.txt"));
    QString why;
    {
        SimProcess first;
        QVERIFY2(StartSim(first, address, PreloadOptions(1), why), qPrintable(why));
        station.Open(SettingsFileBytes({address, true, 0, "1", "1", 2, QString()}));
        TMF& window = *station.Window();
        SetSaveDialogHandler([results](SaveDialogSpec&) { return std::optional<QString>(results); });
        QTRY_VERIFY_WITH_TIMEOUT(DevState.Link.LinkAlive && window.ui->ButtonSelfRezFile->isEnabled(), 10000);
        QTest::mouseClick(window.ui->ButtonSelfRezFile, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(station.DataLineCount(), qsizetype(1), 10000);
        // The instrument says it holds nothing any more.
        QTRY_VERIFY_WITH_TIMEOUT(DevState.Telemetry.EeRecCount == 0 && DevState.Link.SilenceCount == 0,
                                 10000);
        QVERIFY2(first.Stop(why), qPrintable(why));
        QCOMPARE(first.Summary().RecordsAcknowledged, qint64(1));
    }
    SimProcess second;
    QVERIFY2(StartSim(second, address, PreloadOptions(1), why), qPrintable(why));
    QTRY_COMPARE_WITH_TIMEOUT(station.DataLineCount(), qsizetype(2), 20000);
    QTest::qWait(300);
    station.Close();
    QVERIFY2(second.Stop(why), qPrintable(why));
    QCOMPARE(second.Summary().RecordsAcknowledged, qint64(1));
    QCOMPARE(ReadFileBytes(results), FileOf(Preloaded(1) + Preloaded(1)));
}

// A first start (no Settings.bin): the end time's unit box shows "ч", and ten typed into the end time go
// to the instrument as ten hours.
void TestE2eUnattended::unitShownIsTheUnitSent() {
    const QString address = QStringLiteral("127.0.12.15");
    QTemporaryDir logs;
    const QString commands = logs.filePath(QStringLiteral("commands.log"));
    SimProcess sim;
    QString why;
    QVERIFY2(StartSim(sim, address, {"--log-commands", commands}, why), qPrintable(why));
    StationWindow station;
    QVERIFY(station.Ready());
    station.OpenFirstTime();
    TMF& window = *station.Window();
    QCOMPARE(window.ui->ComboBoxDCHSelfEndT->currentText(), QStringLiteral("ч"));
    QCOMPARE(window.ui->ComboBoxDCHSelfEndT->currentIndex(), 2);
    window.ui->Edit_Server_IP->setText(address);
    QTRY_VERIFY_WITH_TIMEOUT(window.ui->BConnect->isEnabled(), 5000);
    QTest::mouseClick(window.ui->BConnect, Qt::LeftButton);
    const QString results = station.Path(QStringLiteral("results.txt"));
    SetSaveDialogHandler([&](SaveDialogSpec&) { return std::optional<QString>(results); });
    QTRY_VERIFY_WITH_TIMEOUT(DevState.Link.LinkAlive && window.ui->ButtonSelfRezFile->isEnabled(), 10000);
    QTest::mouseClick(window.ui->ButtonSelfRezFile, Qt::LeftButton);
    QCOMPARE(DevState.Files.SelfRezFileName, results);
    window.ui->EditDCHSelfEndT->setText(QStringLiteral("10"));
    QTRY_VERIFY_WITH_TIMEOUT(window.ui->ButtonSTART1->isEnabled(), 5000);
    QTest::mouseClick(window.ui->ButtonSTART1, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(DevState.Telemetry.TestRunning, 10000);
    station.Close();
    QVERIFY2(sim.Stop(why), qPrintable(why));
    std::optional<std::int64_t> sent;
    for (const CommandBytes& frame : ReadCommandLog(commands))
        if (frame[3] & 0x80) {
            std::int64_t ticks = 0;
            for (int i = 4; i < 10; ++i)
                ticks = (ticks << 8) | frame[std::size_t(i)];
            sent = ticks;
        }
    QVERIFY(sent);
    QCOMPARE(*sent, std::int64_t(10) * 3600 * TicksPerSecond);
}

QTEST_MAIN(TestE2eUnattended)
#include "test_e2e_unattended.moc"
