// The test's identity beside its results file: where the file lies, what it holds, that the results file
// is never touched, and the texts the summary, the CSV, the journal and the picture names take from it.
#include "results/testidentity.h"
#include "tests/app/ordinaryuser.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QTemporaryDir>
#include <QTest>

class TestTestIdentity : public QObject {
    Q_OBJECT
private slots:
    void sidecarPath_data() {
        QTest::addColumn<QString>("results");
        QTest::addColumn<QString>("sidecar");
        QTest::newRow("txt") << "/data/run7.txt"
                             << "/data/run7.test.ini";
        QTest::newRow("two dots") << "/data/a.b.txt"
                                  << "/data/a.b.test.ini";
        QTest::newRow("no extension") << "/data/run7"
                                      << "/data/run7.test.ini";
        QTest::newRow("blank in name") << "/data/АКБ 17.txt"
                                       << "/data/АКБ 17.test.ini";
    }
    void sidecarPath() {
        QFETCH(QString, results);
        QFETCH(QString, sidecar);
        QCOMPARE(TestIdentityPath(results), sidecar);
    }

    // The file as written, byte for byte, and read back; a line break typed or pasted into a field
    // cannot start a key of its own.
    void bytesAndBack() {
        TestIdentity identity{QStringLiteral("АКБ-17"), QStringLiteral("после хранения\n6 мес\r\nobject=X"),
                              QStringLiteral("2026-12-17T14:02:40+03:00")};
        const QByteArray bytes = TestIdentityBytes(identity, QStringLiteral("/data/run7.txt"));
        QCOMPARE(QString::fromUtf8(bytes),
                 QStringLiteral("# KvR7: испытание, к которому относится файл результатов run7.txt\r\n"
                                "object=АКБ-17\r\n"
                                "note=после хранения 6 мес  object=X\r\n"
                                "started=2026-12-17T14:02:40+03:00\r\n"
                                "results=run7.txt\r\n"));
        const TestIdentity back = ParseTestIdentity(bytes);
        QCOMPARE(back.Object, identity.Object);
        QCOMPARE(back.Note, QStringLiteral("после хранения 6 мес  object=X"));
        QCOMPARE(back.Started, identity.Started);
        // A file edited by hand: LF line ends, unknown keys, blanks around the key.
        const TestIdentity edited = ParseTestIdentity("object = A\nfoo=bar\nnote= n \n");
        QCOMPARE(edited.Object, QStringLiteral("A"));
        QCOMPARE(edited.Note, QStringLiteral("n"));
    }

    void writeAndRead() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString results = dir.filePath(QStringLiteral("run7.txt"));
        QFile file(results);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("header\r\n");
        file.close();
        QVERIFY(!ReadTestIdentity(results));
        const TestIdentity identity{QStringLiteral("№ 5"), QString(), QStringLiteral("2026-12-17T14:02:40Z")};
        QVERIFY(WriteTestIdentity(results, identity));
        QCOMPARE(ReadTestIdentity(results), std::optional(identity));
        // The results file keeps its bytes.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("header\r\n"));
    }

    // A folder that takes no new file: false, and nothing half-written left.
    void readOnlyFolder() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        {
            const OrdinaryUser user; // the superuser would write anyway
            QVERIFY(!user.Failed());
            QVERIFY(
                !WriteTestIdentity(dir.filePath(QStringLiteral("run7.txt")), {QStringLiteral("A"), {}, {}}));
        }
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner));
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }

    void texts() {
        const TestIdentity both{QStringLiteral("АКБ-17"), QStringLiteral("после хранения"), {}};
        QCOMPARE(TestIdentityLines(both), QStringList({QStringLiteral("Объект испытания: АКБ-17"),
                                                       QStringLiteral("Примечание: после хранения")}));
        QCOMPARE(TestIdentityJournalText(both), QStringLiteral(", объект «АКБ-17» (после хранения)"));
        const TestIdentity noteOnly{QString(), QStringLiteral("n"), {}};
        QCOMPARE(TestIdentityLines(noteOnly), QStringList({QStringLiteral("Примечание: n")}));
        QCOMPARE(TestIdentityJournalText(noteOnly), QStringLiteral(", объект «без названия» (n)"));
        QCOMPARE(TestIdentityJournalText(TestIdentity{}), QString());
    }

    void fileNamePart_data() {
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("part");
        QTest::newRow("plain") << "АКБ-17"
                               << "АКБ-17";
        QTest::newRow("slashes and colon") << "cell 3/4: A\\B"
                                           << "cell 3_4_ A_B";
        QTest::newRow("quotes, stars, angles") << "\"a\"*<b>?|"
                                               << "_a___b___";
        QTest::newRow("dots and blanks at the end") << "  obj.. . "
                                                    << "obj";
        QTest::newRow("long") << QString(80, u'x') << QString(60, u'x');
        QTest::newRow("empty") << ""
                               << "";
    }
    void fileNamePart() {
        QFETCH(QString, object);
        QFETCH(QString, part);
        QCOMPARE(FileNamePartOf(object), part);
    }
};

QTEST_MAIN(TestTestIdentity)
#include "test_testidentity.moc"
