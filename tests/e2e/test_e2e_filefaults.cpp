// Faults of the disk while records arrive, on the real window against the real simulator: a results
// file or Settings.bin that cannot be written, a folder that takes no new file or is gone, a full
// disk. For each the operator is told once, the old file stays byte for byte, the record that could
// not be saved stays in the instrument, nothing is left behind in the folder, and once the cause is
// gone every record arrives once. A box never opens while another is shown.
#include "app/settingsfile.h"
#include "app/tmf.h"
#include "link/devicestate.h"
#include "platform/dialogs.h"
#include "platform/linelistview.h"
#include "platform/messagebox.h"
#include "results/resultsfile.h"
#include "tests/e2e/e2edata.h"
#include "tests/e2e/simprocess.h"
#include "tests/e2e/stationwindow.h"
#include "ui/statusrefresh.h"
#include "ui_tmf.h"

#include "tests/app/ordinaryuser.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr double MeasPeriodSeconds = 60.0;
constexpr qint64 PageBytes = 4096;

const auto ReadOnlyFile = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
const auto WritableFile = ReadOnlyFile | QFileDevice::WriteOwner;
const auto ReadOnlyFolder =
    ReadOnlyFile | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
const auto WritableFolder = ReadOnlyFolder | QFileDevice::WriteOwner;

// A tmpfs of its own, mounted while the object lives: a disk that can really be filled.
class SmallDisk {
public:
    explicit SmallDisk(int kib) {
        if (geteuid() != 0) {
            why_ = QStringLiteral("mounting a small disk needs the superuser");
            return;
        }
        if (!dir_.isValid()) {
            why_ = QStringLiteral("no folder to mount a small disk on");
            return;
        }
        const QByteArray options = "size=" + QByteArray::number(kib) + "k,mode=0755";
        if (::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                    options.constData()) != 0) {
            why_ =
                QStringLiteral("mount -t tmpfs failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        mounted_ = true;
    }
    ~SmallDisk() {
        if (!mounted_) return;
        const QByteArray path = QFile::encodeName(dir_.path());
        // Busy only when a failed test left something open on it: detached, it goes once that closes.
        if (::umount2(path.constData(), 0) != 0) ::umount2(path.constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return mounted_; }
    const QString& Why() const { return why_; }
    QString Path() const { return dir_.path(); }
    qint64 FreeBytes() const {
        struct statvfs s {};
        if (::statvfs(QFile::encodeName(dir_.path()).constData(), &s) != 0) return -1;
        return qint64(s.f_bavail) * qint64(s.f_frsize);
    }

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
    QString why_;
};

// Writes `bytes` into a new file, or as much as the disk takes when `bytes` is negative.
void WriteFiller(const QString& path, qint64 bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return;
    const QByteArray chunk(PageBytes, 'f');
    for (qint64 written = 0; bytes < 0 || written < bytes;) {
        const qint64 n = file.write(
            chunk.constData(), bytes < 0 ? chunk.size() : std::min<qint64>(chunk.size(), bytes - written));
        if (n <= 0) break;
        written += n;
    }
}

// What stands at a name: a file's bytes, or nothing.
using Content = std::optional<QByteArray>;

Content ContentAt(const QString& path) {
    if (!QFileInfo(path).isFile()) return std::nullopt;
    return e2e::ReadFileBytes(path);
}

QString Describe(const Content& content) {
    if (!content) return QStringLiteral("no file");
    return QStringLiteral("%1 bytes ending \"%2\"")
        .arg(content->size())
        .arg(QString::fromLatin1(content->right(40).toPercentEncoding(" ,.")));
}

// What a folder holds besides the station's event journal and its state file, which the station keeps
// in its working folder whenever it can write there.
QStringList Entries(const QString& folder) {
    QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    entries.removeIf([](const QString& name) {
        return name.startsWith(QStringLiteral("kvr7-journal.txt")) ||
               name.startsWith(QStringLiteral("kvr7-state.json"));
    });
    return entries;
}

// Stands in for the modal message box: it records the text and stays open for HoldMs, running an event
// loop as the real box does, in which the window's timers keep firing. Opened runs as the box appears
// (what the operator does before pressing OK), Closing just before it goes.
class MessageBoxStandIn {
public:
    MessageBoxStandIn() {
        previous_ = SetMessageHandler([this](const QString& text) { Show(text); });
    }
    ~MessageBoxStandIn() { SetMessageHandler(std::move(previous_)); }
    MessageBoxStandIn(const MessageBoxStandIn&) = delete;
    MessageBoxStandIn& operator=(const MessageBoxStandIn&) = delete;

    int HoldMs = 300;
    std::function<void(int number)> Opened;
    std::function<void(int number)> Closing;

    const QStringList& Texts() const { return texts_; }
    int MostOpenAtOnce() const { return mostOpen_; }

private:
    void Show(const QString& text) {
        texts_.append(text);
        const int number = int(texts_.size());
        mostOpen_ = std::max(mostOpen_, ++open_);
        if (Opened) Opened(number);
        QTest::qWait(HoldMs);
        if (Closing) Closing(number);
        --open_;
    }

    MessageHandler previous_;
    QStringList texts_;
    int open_ = 0;
    int mostOpen_ = 0;
};

bool StartSim(SimProcess& sim, const QString& address, const QStringList& options, QString& why) {
    return sim.Start(QStringLiteral(KVR7_SIM), address,
                     QStringList{"--noise", "0", "--init", "0", "--period", "20"} + options, why);
}

// The operator's test up to the stop: connect by hand, choose the results file, start, let ten records
// or more arrive, stop, and the records the instrument still held arrive. `taken` is the list then.
void RunOperatorTest(StationWindow& station, const QString& resultsFile, QStringList& taken) {
    TMF& window = *station.Window();
    QTRY_VERIFY_WITH_TIMEOUT(window.ui->BConnect->isEnabled(), 5000);
    QTest::mouseClick(window.ui->BConnect, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(DevState.Link.LinkAlive, 5000);

    SetSaveDialogHandler([&](SaveDialogSpec&) { return std::optional<QString>(resultsFile); });
    QTRY_VERIFY_WITH_TIMEOUT(window.ui->ButtonSelfRezFile->isEnabled(), 5000);
    QTest::mouseClick(window.ui->ButtonSelfRezFile, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(window.ui->ButtonSTART1->isEnabled(), 5000);
    QTest::mouseClick(window.ui->ButtonSTART1, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(station.DataLines().size() >= 10, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(window.ui->ButtonSTOP1->isEnabled(), 5000);
    QTest::mouseClick(window.ui->ButtonSTOP1, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(int(DevState.Telemetry.DevMode), 1, 5000);
    // The file stays until the instrument holds no record of the test.
    QTRY_VERIFY_WITH_TIMEOUT(DevState.Telemetry.EeRecCount == 0 && DevState.Files.SelfRezFileName.isEmpty(),
                             10000);
    taken = station.DataLines();
}

} // namespace

class TestE2eFileFaults : public QObject {
    Q_OBJECT
private slots:
    void resultsSaveFails_data();
    void resultsSaveFails();
    void settingsSaveFails_data();
    void settingsSaveFails();
    void settingsInReadOnlyFolder();
};

void TestE2eFileFaults::resultsSaveFails_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("preload");
    // The record whose save meets the fault first: the fault strikes once the one before is listed.
    QTest::addColumn<int>("faultAt");
    // How long the operator leaves the box open, and how long the cause stays after that.
    QTest::addColumn<int>("holdMs");
    QTest::addColumn<int>("lastsMs");
    QTest::addColumn<bool>("autoConnect");
    // Whether the records meet the fault at all.
    QTest::addColumn<bool>("fails");

    QTest::newRow("read-only results file") << "127.0.0.240"
                                            << "read-only file" << 20 << 8 << 300 << 2500 << false << true;
    // A line is appended to the file itself: a folder that takes no new file does not stop it.
    QTest::newRow("read-only folder, the file writable")
        << "127.0.0.241"
        << "read-only folder" << 20 << 8 << 300 << 1500 << false << false;
    // Putting the folder back takes the operator longer than the link's watchdog: the box never holds up
    // the link, which stays up meanwhile.
    QTest::newRow("results folder removed") << "127.0.0.242"
                                            << "folder removed" << 12 << 8 << 3500 << 500 << true << true;
    // The disk is filled to the last page: a line still goes into the room left in the file's last page,
    // and the record that needs a new page meets the full disk, a part of its line written first.
    QTest::newRow("full disk") << "127.0.0.243"
                               << "disk full" << 700 << 240 << 300 << 1500 << false << true;
}

// Records waiting in the instrument are uploaded; the fault strikes between two of them. The record
// that cannot be saved is not acknowledged: it stays in the instrument, which sends it again and again
// while the fault lasts. The operator is told once, the window shows that readings wait, the file stays
// as it was, and once the cause is gone every record arrives, once and in order.
void TestE2eFileFaults::resultsSaveFails() {
    QFETCH(QString, address);
    QFETCH(QString, fault);
    QFETCH(int, preload);
    QFETCH(int, faultAt);
    QFETCH(int, holdMs);
    QFETCH(int, lastsMs);
    QFETCH(bool, autoConnect);
    QFETCH(bool, fails);
    QVERIFY(faultAt > 1 && faultAt < preload);

    std::unique_ptr<SmallDisk> disk;
    if (fault == "disk full") {
        disk = std::make_unique<SmallDisk>(256);
        if (!disk->Mounted()) QSKIP(qPrintable(disk->Why()));
    }
    StationWindow station;
    QVERIFY(station.Ready());
    const QString folder = disk ? disk->Path() : station.Path(QStringLiteral("data"));
    if (!disk) QVERIFY(QDir().mkdir(folder));
    const QString resultsFile = folder + QStringLiteral("/results.txt");
    const QString filler = folder + QStringLiteral("/filler");
    QVERIFY(e2e::WriteFileBytes(resultsFile, e2e::ResultsFileBytes({e2e::ResultsHeaderText()})));
    const QStringList expected =
        e2e::PreloadedLines(preload, e2e::PeriodTicks(MeasPeriodSeconds), e2e::Discharge{});
    const auto fileWith = [&](int records) {
        return Content(
            e2e::ResultsFileBytes(QStringList{e2e::ResultsHeaderText()} + expected.mid(0, records)));
    };

    SimProcess sim;
    QString why;
    QVERIFY2(
        StartSim(sim, address,
                 {"--preload", QString::number(preload), "--meas-period", QString::number(MeasPeriodSeconds)},
                 why),
        qPrintable(why));
    QElapsedTimer clock;
    clock.start();
    station.Open(e2e::SettingsFileBytes({address, autoConnect, 0, "1", "1", 2, resultsFile}));
    TMF& window = *station.Window();
    QCOMPARE(station.DataLines(), QStringList{});

    // Free space on the small disk once it was filled.
    qint64 freeAfterFill = -1;
    const auto strike = [&] {
        if (fault == "read-only file")
            QFile::setPermissions(resultsFile, ReadOnlyFile);
        else if (fault == "read-only folder")
            QFile::setPermissions(folder, ReadOnlyFolder);
        else if (fault == "folder removed")
            QDir(folder).removeRecursively();
        else if (fault == "disk full") {
            WriteFiller(filler, -1);
            freeAfterFill = disk->FreeBytes();
        }
    };
    // While the cause lasts: the file as it stood each time the record was offered again, and what
    // the instrument still held.
    QList<Content> duringFault;
    bool causeRemoved = false;
    int heldDuringFault = -1;
    const auto removeCause = [&] {
        heldDuringFault = DevState.Telemetry.EeRecCount;
        if (fault == "read-only file")
            QFile::setPermissions(resultsFile, WritableFile);
        else if (fault == "read-only folder")
            QFile::setPermissions(folder, WritableFolder);
        else if (fault == "folder removed")
            QDir().mkdir(folder);
        else if (fault == "disk full")
            QFile::remove(filler);
        causeRemoved = true;
    };
    const auto restore = qScopeGuard([&] {
        QFile::setPermissions(folder, WritableFolder);
        QFile::setPermissions(resultsFile, WritableFile);
    });

    bool struck = false;
    const QMetaObject::Connection onLine =
        QObject::connect(window.ui->MemoSelfRez, &LineListView::LinesChanged, window.ui->MemoSelfRez, [&] {
            if (!struck && window.ui->MemoSelfRez->Count() - 1 == faultAt - 1) {
                struck = true;
                strike();
            }
        });
    const auto disconnect = qScopeGuard([&] { QObject::disconnect(onLine); });
    struct BoxSeen {
        Content File;
        QStringList Entries;
        qsizetype Lines = 0;
        QString Label;
        QColor LabelColor;
        bool LinkAliveAtClose = false;
    };
    std::optional<BoxSeen> seen;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, &window, [&] {
        if (seen && !causeRemoved) duringFault.append(ContentAt(resultsFile));
    });
    watch.start();

    MessageBoxStandIn boxes;
    boxes.HoldMs = holdMs;
    boxes.Opened = [&](int) {
        seen = BoxSeen{ContentAt(resultsFile), Entries(folder), station.DataLines().size(), {}, {}, false};
    };
    boxes.Closing = [&](int) {
        seen->Label = window.ui->LabelSelfRezFile->text();
        seen->LabelColor = window.ui->LabelSelfRezFile->palette().color(QPalette::WindowText);
        seen->LinkAliveAtClose = DevState.Link.LinkAlive;
        QTimer::singleShot(lastsMs, &window, removeCause);
    };

    // A folder's permission bits do not stop the superuser: that fault is met with an ordinary user's
    // rights, from before the first record until the last.
    const bool asOrdinaryUser = fault == "read-only folder";
    if (asOrdinaryUser) {
        OrdinaryUser::Give(QFileInfo(station.Path(QStringLiteral("Settings.bin"))).absolutePath());
        OrdinaryUser::Give(folder);
        OrdinaryUser::Give(resultsFile);
    }
    if (!autoConnect) {
        QTRY_VERIFY_WITH_TIMEOUT(window.ui->BConnect->isEnabled(), 5000);
        QTest::mouseClick(window.ui->BConnect, Qt::LeftButton);
    }
    std::unique_ptr<OrdinaryUser> user;
    if (asOrdinaryUser) {
        user = std::make_unique<OrdinaryUser>();
        if (user->Failed())
            QSKIP("cannot take the rights of an ordinary user, which a read-only folder needs");
    }

    QTRY_COMPARE_WITH_TIMEOUT(station.DataLines().size(), qsizetype(preload), 40000);
    QTRY_VERIFY_WITH_TIMEOUT(DevState.Link.LinkAlive && DevState.Telemetry.EeRecCount == 0, 10000);
    const qint64 takenMs = clock.elapsed();
    user.reset();

    QVERIFY(struck);
    QVERIFY2(station.Messages().isEmpty(), qPrintable(station.Messages().join('\n')));
    if (!fails) {
        QCOMPARE(boxes.Texts(), QStringList{});
    } else {
        QVERIFY(causeRemoved);
        // One box for the whole episode, however often the record came again.
        QCOMPARE(boxes.Texts(), QStringList{ResultsSaveFailedMessage});
        // The file as the failure found it: the records before it, or no file where the folder went.
        QVERIFY(seen);
        const Content left = seen->File;
        if (fault == "folder removed")
            QVERIFY2(!left, qPrintable(Describe(left)));
        else
            QVERIFY2(left == fileWith(int(seen->Lines)), qPrintable(Describe(left)));
        if (disk) {
            QCOMPARE(freeAfterFill, 0);
            QVERIFY(seen->Lines >= faultAt - 1);
        } else {
            QCOMPARE(seen->Lines, qsizetype(faultAt - 1));
        }
        // While the fault lasted the file stayed as the failure found it, with nothing beside it, the list
        // did not grow, the window said why, and the instrument kept the records.
        const QStringList entriesAtFault = fault == "disk full"        ? QStringList{"filler", "results.txt"}
                                           : fault == "folder removed" ? QStringList{}
                                                                       : QStringList{"results.txt"};
        QCOMPARE(seen->Entries, entriesAtFault);
        QCOMPARE(seen->Label, ResultsWaitForSaveText);
        QCOMPARE(seen->LabelColor, QColor(Qt::red));
        // However long the box stays open, the frames are answered.
        QVERIFY(seen->LinkAliveAtClose);
        QVERIFY(!duringFault.isEmpty());
        for (const Content& content : std::as_const(duringFault))
            QVERIFY2(content == left, qPrintable(Describe(content)));
        QCOMPARE(heldDuringFault, int(preload - seen->Lines));
    }

    QCOMPARE(station.DataLines(), expected);
    QVERIFY2(ContentAt(resultsFile) == fileWith(preload), qPrintable(Describe(ContentAt(resultsFile))));
    QCOMPARE(Entries(folder), QStringList{"results.txt"});
    QTRY_COMPARE_WITH_TIMEOUT(window.ui->LabelSelfRezFile->palette().color(QPalette::WindowText),
                              QColor(Qt::black), 1000);

    QVERIFY2(sim.Stop(why), qPrintable(why));
    QCOMPARE(sim.Summary().RecordsStored, qint64(preload));
    QCOMPARE(sim.Summary().RecordsAcknowledged, qint64(preload));
    // The link never dropped for the fault or the box.
    QCOMPARE(sim.Summary().Connections, qint64(1));
    qInfo("%d records taken in %.1f s over %lld connection(s)", preload, takenMs / 1000.0,
          sim.Summary().Connections);
}

void TestE2eFileFaults::settingsSaveFails_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("fault");
    QTest::newRow("read-only Settings.bin") << "127.0.0.244"
                                            << "read-only file";
    QTest::newRow("Settings.bin on a full disk") << "127.0.0.245"
                                                 << "disk full";
}

// A test run by the operator with every save point of the settings failing: connect, start, stop and
// close. The results file lies elsewhere and takes every record, also while a settings box is open.
void TestE2eFileFaults::settingsSaveFails() {
    QFETCH(QString, address);
    QFETCH(QString, fault);

    std::unique_ptr<SmallDisk> disk;
    if (fault == "disk full") {
        disk = std::make_unique<SmallDisk>(64);
        if (!disk->Mounted()) QSKIP(qPrintable(disk->Why()));
    }
    const auto station =
        disk ? std::make_unique<StationWindow>(disk->Path()) : std::make_unique<StationWindow>();
    QVERIFY(station->Ready());
    QTemporaryDir resultsDir;
    QVERIFY(resultsDir.isValid());
    const QString resultsFile = resultsDir.filePath(QStringLiteral("results.txt"));
    const QString settingsFile = station->Path(QStringLiteral("Settings.bin"));
    const QString folder = QFileInfo(settingsFile).absolutePath();

    // A measurement every 10 s of instrument time at 100 times real time: ten records a second.
    SimProcess sim;
    QString why;
    QVERIFY2(StartSim(sim, address, {"--speed", "100", "--meas-period", "10"}, why), qPrintable(why));
    const QByteArray settings = e2e::SettingsFileBytes({address, false, 0, "1", "1", 2, QString()});
    station->Open(settings);

    qint64 freeAfterFill = -1;
    if (fault == "read-only file") {
        QVERIFY(QFile::setPermissions(settingsFile, ReadOnlyFile));
    } else {
        WriteFiller(disk->Path() + QStringLiteral("/filler"), -1);
        freeAfterFill = disk->FreeBytes();
    }

    struct BoxSeen {
        Content Settings;
        QStringList Entries;
        qsizetype LinesOpened = 0;
        qsizetype LinesClosing = 0;
    };
    std::vector<BoxSeen> seen;
    MessageBoxStandIn boxes;
    boxes.HoldMs = 400;
    boxes.Opened = [&](int number) {
        seen.resize(std::size_t(number));
        seen[std::size_t(number - 1)] = {ContentAt(settingsFile), Entries(folder),
                                         station->DataLines().size(), 0};
    };
    boxes.Closing = [&](int number) {
        seen[std::size_t(number - 1)].LinesClosing = station->DataLines().size();
    };

    QStringList taken;
    RunOperatorTest(*station, resultsFile, taken);
    if (QTest::currentTestFailed()) return;
    station->Close();

    QCOMPARE(boxes.Texts(), QStringList(4, SettingsWriteFailedMessage()));
    QCOMPARE(boxes.MostOpenAtOnce(), 1);
    QVERIFY2(station->Messages().isEmpty(), qPrintable(station->Messages().join('\n')));
    if (disk) QCOMPARE(freeAfterFill, 0);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        QVERIFY2(seen[i].Settings == Content(settings),
                 qPrintable(QStringLiteral("box %1: %2").arg(i + 1).arg(Describe(seen[i].Settings))));
        // No temporary of a save left; the additions' settings (the folder the results file was chosen
        // in) are a file of their own.
        QStringList boxEntries = seen[i].Entries;
        boxEntries.removeAll(QStringLiteral("kvr7-station.ini"));
        QCOMPARE(boxEntries, QStringList{"Settings.bin"});
    }
    QVERIFY2(ContentAt(settingsFile) == Content(settings), qPrintable(Describe(ContentAt(settingsFile))));
    QStringList entries = Entries(folder);
    entries.removeAll(QStringLiteral("kvr7-station.ini"));
    QCOMPARE(entries, QStringList{"Settings.bin"});
    // The box of the start was open while the test's first records arrived, and each was saved.
    QVERIFY2(seen[1].LinesClosing >= seen[1].LinesOpened + 2,
             qPrintable(QStringLiteral("%1 lines as the box opened, %2 as it closed")
                            .arg(seen[1].LinesOpened)
                            .arg(seen[1].LinesClosing)));
    const Content results = ContentAt(resultsFile);
    QVERIFY2(results == Content(e2e::ResultsFileBytes(QStringList{e2e::ResultsHeaderText()} + taken)),
             qPrintable(Describe(results)));

    QVERIFY2(sim.Stop(why), qPrintable(why));
}

// A folder that takes no new file holds a writable Settings.bin: the saves write it in place. When
// the disk takes no more of it, the save is told and the file is as the save before left it.
void TestE2eFileFaults::settingsInReadOnlyFolder() {
    const QString address = QStringLiteral("127.0.0.246");
    StationWindow station;
    QVERIFY(station.Ready());
    QTemporaryDir resultsDir;
    QVERIFY(resultsDir.isValid());
    const QString resultsFile = resultsDir.filePath(QStringLiteral("results.txt"));
    const QString settingsFile = station.Path(QStringLiteral("Settings.bin"));
    const QString folder = QFileInfo(settingsFile).absolutePath();

    SimProcess sim;
    QString why;
    QVERIFY2(StartSim(sim, address, {"--speed", "100", "--meas-period", "10"}, why), qPrintable(why));
    const e2e::StationSettings before{address, false, 0, "1", "1", 2, QString()};
    station.Open(e2e::SettingsFileBytes(before));

    OrdinaryUser::Give(folder);
    OrdinaryUser::Give(settingsFile);
    OrdinaryUser::Give(resultsDir.path());
    QVERIFY(QFile::setPermissions(folder, ReadOnlyFolder));
    const auto restore = qScopeGuard([&] { QFile::setPermissions(folder, WritableFolder); });
    MessageBoxStandIn boxes;
    // The superuser passes the folder's permission bits.
    auto user = std::make_unique<OrdinaryUser>();
    if (user->Failed()) QSKIP("cannot take the rights of an ordinary user, which a read-only folder needs");

    // As the start wrote it, with the results file; as the stop wrote it, without; as the close found it.
    Content atStart;
    Content atStop;
    Content atClose;
    QObject::connect(station.Window()->ui->ButtonSTART1, &QPushButton::clicked, station.Window(),
                     [&] { atStart = ContentAt(settingsFile); });
    QStringList taken;
    RunOperatorTest(station, resultsFile, taken);
    if (!QTest::currentTestFailed()) {
        atStop = ContentAt(settingsFile);
        // A change the close would store, had the disk room for it. A file size limit stands in for the
        // full disk: written over its old bytes, a file this small needs no new room on a full disk
        // unless it grows past a block.
        station.Window()->ui->EditDCHSelfEndU->setText(QStringLiteral("1,5"));
        const FileSizeLimit full(8);
        station.Close();
        atClose = ContentAt(settingsFile);
    }
    user.reset();
    if (QTest::currentTestFailed()) return;

    e2e::StationSettings started = before;
    started.ResultsFile = resultsFile;
    QVERIFY2(atStart == Content(e2e::SettingsFileBytes(started)), qPrintable(Describe(atStart)));
    // The stop keeps the results file for the records the instrument may still hold.
    QVERIFY2(atStop == Content(e2e::SettingsFileBytes(started)), qPrintable(Describe(atStop)));
    QCOMPARE(boxes.Texts(), QStringList{SettingsWriteFailedMessage()});
    QVERIFY2(atClose == atStop, qPrintable(Describe(atClose)));
    QCOMPARE(Entries(folder), QStringList{"Settings.bin"});
    const Content results = ContentAt(resultsFile);
    QVERIFY2(results == Content(e2e::ResultsFileBytes(QStringList{e2e::ResultsHeaderText()} + taken)),
             qPrintable(Describe(results)));
    QVERIFY2(sim.Stop(why), qPrintable(why));
}

QTEST_MAIN(TestE2eFileFaults)
#include "test_e2e_filefaults.moc"
