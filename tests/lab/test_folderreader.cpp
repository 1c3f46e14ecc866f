#include "lab/folderlook.h"
#include "lab/folderreader.h"
#include "lab/labmonitor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Looks at real folders: every kind of folder a share can offer, and a look that hangs in the system (a
// state file that is a pipe nobody writes: the open waits like a read on a share whose server stopped)
// or is slow, while the window's thread goes on.
class TestFolderReader : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    QString Folder(const QString& name) const { return dir_.filePath(name); }

    static StationStateRecord State(qint64 sequence, qint64 pid = 1) {
        StationStateRecord s;
        s.Pid = pid;
        s.Host = QSysInfo::machineHostName();
        s.Written = QDateTime::currentDateTime();
        s.Sequence = sequence;
        return s;
    }

    static bool Write(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    }

    QString Station(const QString& name, const QByteArray& bytes) const {
        const QString folder = Folder(name);
        QDir().mkpath(folder);
        Write(QDir(folder).filePath(StationStateFileName), bytes);
        return folder;
    }

    // A process of this machine that has ended.
    static qint64 EndedPid() {
        QProcess p;
        p.start(QStringLiteral("true"), {});
        p.waitForFinished();
        return p.processId() > 0 ? p.processId() : 999'999;
    }

private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void cleanup() { SetFolderLookHook({}); }

    void kindsOfFolder() {
        const QString good =
            Station(QStringLiteral("good"), StationStateJson(State(3, QCoreApplication::applicationPid())));
        FolderLook look = LookAtStationFolder(good, {});
        QCOMPARE(look.What, FolderLook::Kind::State);
        QCOMPARE(look.Record.Sequence, 3);
        QVERIFY(!look.ProcessGone);
        // The same file again is not read.
        QCOMPARE(LookAtStationFolder(good, look.Stamp).What, FolderLook::Kind::Unchanged);

        QCOMPARE(LookAtStationFolder(Folder(QStringLiteral("none")), {}).What, FolderLook::Kind::NoFolder);
        QDir().mkpath(Folder(QStringLiteral("empty")));
        QCOMPARE(LookAtStationFolder(Folder(QStringLiteral("empty")), {}).What,
                 FolderLook::Kind::NoStateFile);
        const QByteArray whole = StationStateJson(State(4));
        look = LookAtStationFolder(Station(QStringLiteral("half"), whole.left(whole.size() / 2)), {});
        QCOMPARE(look.What, FolderLook::Kind::Garbled);
        QCOMPARE(look.Error, QStringLiteral("файл состояния повреждён"));
        QDir().mkpath(Folder(QStringLiteral("dir/") + StationStateFileName));
        look = LookAtStationFolder(Folder(QStringLiteral("dir")), {});
        QCOMPARE(look.What, FolderLook::Kind::Unreadable);
        QVERIFY(look.Error.startsWith(QStringLiteral("файл состояния не")));
        QCOMPARE(LookAtStationFolder(
                     Station(QStringLiteral("huge"), QByteArray(StationStateMaxBytes + 10, ' ')), {})
                     .What,
                 FolderLook::Kind::Garbled);
    }

    // A station of this machine whose process is gone is told at once, whether or not its file changed.
    void processGone() {
        const qint64 pid = EndedPid();
        const QString folder = Station(QStringLiteral("killed"), StationStateJson(State(9, pid)));
        FolderLook look = LookAtStationFolder(folder, {});
        QVERIFY(look.ProcessGone);
        QVERIFY(LookAtStationFolder(folder, look.Stamp, pid).ProcessGone);
        // Closed normally: no process is looked for. Another machine's: none can be.
        StationStateRecord closed = State(10, pid);
        closed.Closed = true;
        QVERIFY(!LookAtStationFolder(Station(QStringLiteral("closed"), StationStateJson(closed)), {})
                     .ProcessGone);
        StationStateRecord remote = State(11, pid);
        remote.Host = QStringLiteral("another-machine");
        QVERIFY(!LookAtStationFolder(Station(QStringLiteral("remote"), StationStateJson(remote)), {})
                     .ProcessGone);
    }

    // A state file that is a symbolic link leading nowhere keeps its folder a station's: the folder is
    // listed and its row stays, saying what is wrong with the file, as for a file that cannot be read.
    void stateFileLinkToNothing_data() {
        QTest::addColumn<QString>("target");
        QTest::newRow("to a file that is gone") << QStringLiteral("old/kvr7-state.json");
        QTest::newRow("to a share not mounted") << QStringLiteral("/mnt/kvr7-nowhere/kvr7-state.json");
        QTest::newRow("to itself") << StationStateFileName;
    }

    void stateFileLinkToNothing() {
        QFETCH(QString, target);
        const QString parent = Folder(QStringLiteral("links/") + QString::fromUtf8(QTest::currentDataTag()));
        const QString linked = QDir(parent).filePath(QStringLiteral("linked"));
        QDir().mkpath(linked);
        QCOMPARE(::symlink(QFile::encodeName(target).constData(),
                           QFile::encodeName(QDir(linked).filePath(StationStateFileName)).constData()),
                 0);
        Station(QStringLiteral("links/%1/fine").arg(QString::fromUtf8(QTest::currentDataTag())),
                StationStateJson(State(1)));

        const FolderLook look = LookAtStationFolder(linked, {});
        QCOMPARE(look.What, FolderLook::Kind::Unreadable);
        QVERIFY2(look.Error.startsWith(QStringLiteral("файл состояния — ссылка, которая никуда не ведёт: ")),
                 qPrintable(look.Error));
        QCOMPARE(ListStationFolders(parent).Stations, (QStringList{"fine", "linked"}));
        QVERIFY(ListStationFolders(linked).IsStation);

        // In the overview, whether the station's folder or its parent was added.
        for (const QString& added : {parent, linked}) {
            LabMonitor monitor;
            monitor.SetPollMs(20);
            monitor.AddFolder(added);
            QTRY_VERIFY_WITH_TIMEOUT(monitor.RowOf(linked) >= 0 &&
                                         monitor.Rows()[std::size_t(monitor.RowOf(linked))].Station.Looked,
                                     3000);
            const StationRowView row = monitor.Present(monitor.RowOf(linked), LabClockMs());
            QCOMPARE(row.Sign, look.Error);
            QCOMPARE(row.Level, Attention::Act);
        }
    }

    void listing() {
        const QString parent = Folder(QStringLiteral("parent"));
        QDir().mkpath(parent);
        for (const char* name : {"b2", "a1", "c3"})
            Station(QStringLiteral("parent/") + QLatin1String(name), StationStateJson(State(1)));
        // Thousands of folders that are no station's, and a file.
        for (int k = 0; k < 3000; ++k)
            QVERIFY(QDir().mkpath(QDir(parent).filePath(QStringLiteral("other%1").arg(k))));
        Write(QDir(parent).filePath(QStringLiteral("note.txt")), "x");
        QElapsedTimer took;
        took.start();
        const FolderListing listing = ListStationFolders(parent);
        QVERIFY(listing.Listed);
        QVERIFY(!listing.IsStation);
        QCOMPARE(listing.Stations, (QStringList{"a1", "b2", "c3"}));
        qInfo() << "listed 3003 folders in" << took.elapsed() << "ms";
        QVERIFY(ListStationFolders(QDir(parent).filePath(QStringLiteral("a1"))).IsStation);
        const FolderListing missing = ListStationFolders(Folder(QStringLiteral("gone")));
        QVERIFY(!missing.Listed);
        QCOMPARE(missing.Error, QStringLiteral("папки нет"));
    }

    // A look that hangs in the system is given up after the time limit; the folders behind it in its
    // batch are looked at all the same, the window's thread never waits, and the folder is looked at
    // again only once the hung look has returned.
    void hangingLookIsGivenUp() {
        const QString hung = Folder(QStringLiteral("hung"));
        QDir().mkpath(hung);
        const QByteArray pipe = QFile::encodeName(QDir(hung).filePath(StationStateFileName));
        QCOMPARE(::mkfifo(pipe.constData(), 0644), 0);
        QList<FolderReader::Job> jobs{{hung, {}, 0}};
        for (int k = 0; k < 5; ++k)
            jobs << FolderReader::Job{
                Station(QStringLiteral("after%1").arg(k), StationStateJson(State(k + 1))), {}, 0};

        FolderReader reader;
        reader.SetTimeLimitMs(500);
        QSignalSpy looked(&reader, &FolderReader::Looked);
        QSignalSpy hanging(&reader, &FolderReader::StartedHanging);
        // The window's thread keeps turning: a timer every 20 ms, and the longest gap between its ticks.
        QElapsedTimer beat;
        qint64 longestGap = 0;
        QTimer ticker;
        ticker.setInterval(20);
        connect(&ticker, &QTimer::timeout, this, [&] { longestGap = std::max(longestGap, beat.restart()); });
        beat.start();
        ticker.start();
        reader.Look(jobs);
        QVERIFY(reader.Busy(hung));
        QTRY_COMPARE_WITH_TIMEOUT(hanging.size(), 1, 3000);
        QCOMPARE(hanging[0][0].toString(), hung);
        QVERIFY(reader.Hanging(hung));
        QSet<QString> seen;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const QList<QVariant>& signal : looked)
                    for (const FolderReader::Result& r : signal[0].value<QList<FolderReader::Result>>())
                        seen.insert(r.Folder);
                return seen.size() == 5;
            }(),
            3000);
        QVERIFY(!seen.contains(hung));
        // Looked at again: the hung folder is not, being still busy.
        reader.Look(jobs);
        QVERIFY(reader.Busy(hung));
        QTest::qWait(200);
        QVERIFY2(longestGap < 300, qPrintable(QString::number(longestGap)));

        // The pipe gets a writer that writes nothing and goes: the look returns, an empty file.
        looked.clear();
        const int writer = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK);
        QVERIFY(writer >= 0);
        ::close(writer);
        QTRY_VERIFY_WITH_TIMEOUT(!reader.Busy(hung), 3000);
        QVERIFY(!reader.Hanging(hung));
        bool hungReturned = false;
        for (const QList<QVariant>& signal : looked)
            for (const FolderReader::Result& r : signal[0].value<QList<FolderReader::Result>>())
                if (r.Folder == hung) {
                    hungReturned = true;
                    QCOMPARE(r.Look.What, FolderLook::Kind::Garbled);
                    QVERIFY(r.TookMs >= 500);
                }
        QVERIFY(hungReturned);
        ::unlink(pipe.constData());
    }

    // A slow share (the seam stands in for it): the look is slow but under the limit, and says how long
    // it took.
    void slowLook() {
        const QString slow = Station(QStringLiteral("slow"), StationStateJson(State(1)));
        SetFolderLookHook([slow](const QString& folder) {
            if (folder == slow) QThread::msleep(700);
        });
        FolderReader reader;
        QSignalSpy looked(&reader, &FolderReader::Looked);
        QSignalSpy hanging(&reader, &FolderReader::StartedHanging);
        reader.Look({{slow, {}, 0}});
        QTRY_COMPARE_WITH_TIMEOUT(looked.size(), 1, 5000);
        const auto results = looked[0][0].value<QList<FolderReader::Result>>();
        QCOMPARE(results.size(), 1);
        QVERIFY(results[0].TookMs >= 700);
        QCOMPARE(results[0].Look.What, FolderLook::Kind::State);
        QCOMPARE(hanging.size(), 0);
    }
};

QTEST_MAIN(TestFolderReader)
#include "test_folderreader.moc"
