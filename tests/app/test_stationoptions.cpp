// The options file beside Settings.bin is kept as carefully as the station's other files: a link in its
// place is never written through, a pipe or a device is never read, an oversized file is not read, and
// each of these is told.
#include "app/stationoptions.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// A failed open returns a marker that differs from the expected notes, so a missing file fails the
// comparison visibly instead of passing for an empty one.
QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// QDir::System is needed beside Files: on Unix, Qt lists pipes and devices only with it, so a pipe
// that was set aside would otherwise not be counted.
QStringList SetAside(const QString& folder) {
    return QDir(folder).entryList({StationOptions::FileName() + QStringLiteral(".unreadable-*")},
                                  QDir::Files | QDir::System);
}

} // namespace

class TestStationOptions : public QObject {
    Q_OBJECT
private slots:
    void keepsChoices() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        {
            StationOptions options(dir.path());
            QVERIFY(options.SetText(StationOptions::ObjectKey(), QStringLiteral("АКБ-17")));
            QVERIFY(options.SetFlag(StationOptions::ChartOpensWholeTestKey(), true));
        }
        // Made on the same folder after the first object is destroyed, so the values have to come
        // from what was kept there.
        const StationOptions again(dir.path());
        QCOMPARE(again.Text(StationOptions::ObjectKey()), QStringLiteral("АКБ-17"));
        QVERIFY(again.Flag(StationOptions::ChartOpensWholeTestKey()));
        QVERIFY(!again.Flag(StationOptions::NoteKey()));
    }

    void foreignFileIsSetAsideAndNeverWrittenThrough_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("atStart");
        QTest::newRow("link at start") << "link" << true;
        QTest::newRow("link put there later") << "link" << false;
        QTest::newRow("pipe") << "fifo" << true;
        QTest::newRow("link to /dev/zero") << "zero" << true;
        QTest::newRow("oversized file") << "large" << true;
    }
    void foreignFileIsSetAsideAndNeverWrittenThrough() {
        QFETCH(QString, what);
        QFETCH(bool, atStart);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString ini = QDir(dir.path()).filePath(StationOptions::FileName());
        const QString notes = dir.filePath(QStringLiteral("notes.txt"));
        const QByteArray notesBytes = "[identity]\nobject=notes of the operator\n";
        {
            QFile file(notes);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(notesBytes);
        }
        const auto place = [&] {
            if (what == "link") return QFile::link(notes, ini);
            if (what == "zero") return QFile::link(QStringLiteral("/dev/zero"), ini);
            // Nothing opens the other end, so a plain blocking open for reading would wait here
            // for a writer and hang the test.
            if (what == "fifo") return ::mkfifo(QFile::encodeName(ini).constData(), 0600) == 0;
            QFile file(ini);
            // One byte more than MaxBytes, so the row tries the limit itself and not merely a huge
            // file.
            return file.open(QIODevice::WriteOnly) && file.resize(StationOptions::MaxBytes + 1);
        };
        if (atStart) QVERIFY(place());

        QStringList told;
        QElapsedTimer took;
        took.start();
        StationOptions options(dir.path());
        // Attached after construction: the single message counted below has to arrive after this
        // line, even when the object was in place earlier.
        options.SetOnTrouble([&](const QString& text) { told << text; });
        QVERIFY(options.Text(StationOptions::ObjectKey()).isEmpty());
        QVERIFY2(took.elapsed() < 2000, qPrintable(QString::number(took.elapsed())));
        // In the late row the first read finds no file and has nothing to tell; the link then
        // appears behind the live object, and only the write can meet it.
        if (!atStart) {
            QVERIFY(told.isEmpty());
            QVERIFY(place());
        }

        QVERIFY(options.SetText(StationOptions::ObjectKey(), QStringLiteral("АКБ-17")));
        // Reading and writing both pass the foreign object, yet it is told once, and the write
        // still succeeds.
        QCOMPARE(told.size(), 1);
        QVERIFY(told.front().contains(QDir::toNativeSeparators(ini)));
        QCOMPARE(SetAside(dir.path()).size(), 1);
        // QFileInfo::isFile follows links, so a link to the notes would satisfy it alone;
        // isSymLink rules that out.
        QVERIFY(QFileInfo(ini).isFile() && !QFileInfo(ini).isSymLink());
        QCOMPARE(ReadBytes(notes), notesBytes);
        QCOMPARE(StationOptions(dir.path()).Text(StationOptions::ObjectKey()), QStringLiteral("АКБ-17"));
    }
};

QTEST_MAIN(TestStationOptions)
#include "test_stationoptions.moc"
