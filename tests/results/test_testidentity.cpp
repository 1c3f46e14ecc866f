// The test's identity beside its results file: where the file lies, what it holds, that the results file
// is never touched, and the texts the summary, the CSV, the journal and the picture names take from it.
#include "results/testidentity.h"
#include "tests/app/ordinaryuser.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// The rows of a _data slot feed the slot of the same name. Tests that touch the disk each work in
// a temporary folder of their own, so they leave nothing for one another.
class TestTestIdentity : public QObject {
    Q_OBJECT
private slots:
    void sidecarPath_data() {
        QTest::addColumn<QString>("results");
        QTest::addColumn<QString>("sidecar");
        QTest::newRow("txt") << "/data/run7.txt"
                             << "/data/run7.test.ini";
        // Just the last extension gives way to ".test.ini": "a.b.txt" keeps its "a.b".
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
        // Each line break character becomes one blank, so "\n" leaves one and "\r\n" leaves two.
        // Kept as a break, the last part would stand as a second "object=" line and could replace
        // the real object.
        TestIdentity identity{QStringLiteral("АКБ-17"), QStringLiteral("после хранения\n6 мес\r\nobject=X"),
                              QStringLiteral("2026-12-17T14:02:40+03:00")};
        // The folder is left out of the text: both the heading and the "results" key hold the bare
        // file name.
        const QByteArray bytes = TestIdentityBytes(identity, QStringLiteral("/data/run7.txt"));
        QCOMPARE(QString::fromUtf8(bytes),
                 QStringLiteral("# KvR7: испытание, к которому относится файл результатов run7.txt\r\n"
                                "object=АКБ-17\r\n"
                                "note=после хранения 6 мес  object=X\r\n"
                                "started=2026-12-17T14:02:40+03:00\r\n"
                                "results=run7.txt\r\n"));
        const TestIdentity back = ParseTestIdentity(bytes);
        QCOMPARE(back.Object, identity.Object);
        // The note is compared with its flattened form, since the breaks that were typed are not
        // restored.
        QCOMPARE(back.Note, QStringLiteral("после хранения 6 мес  object=X"));
        QCOMPARE(back.Started, identity.Started);
        // A file edited by hand: LF line ends, unknown keys, blanks around the key.
        const TestIdentity edited = ParseTestIdentity("object = A\nfoo=bar\nnote= n \n");
        // The unknown "foo" line is skipped without harm to the keys around it, and blanks are
        // trimmed on both sides of the equals sign and at the end of the line.
        QCOMPARE(edited.Object, QStringLiteral("A"));
        QCOMPARE(edited.Note, QStringLiteral("n"));
    }

    // The criterion's lines, written only for a test that has one, and read back; an older file without
    // them, or one whose criterion does not read whole or could not be judged, is "нет критерия".
    void criterion_data() {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<int>("kind");
        // Holds the rate for rate_at_most and the volts for the other two kinds. In rows without a
        // criterion, this column and the days are placeholders that are not compared.
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("days");
        QTest::addColumn<bool>("stop");
        using K = AcceptanceCriterion::Kind;
        QTest::newRow("older file") << QByteArray("object=A\n") << int(K::None) << 0.0 << 0.0 << false;
        QTest::newRow("rate") << QByteArray("criterion=rate_at_most\ncriterion_rate_mv_per_day=2.5\n"
                                            "criterion_days=30\nstop_when_decided=yes\n")
                              << int(K::RateAtMost) << 2.5 << 30.0 << true;
        QTest::newRow("voltage") << QByteArray(
                                        "criterion=voltage_after\ncriterion_volts=1.25\ncriterion_days=7.5\n")
                                 << int(K::VoltageAfter) << 1.25 << 7.5 << false;
        QTest::newRow("end voltage")
            << QByteArray("criterion=end_not_before\ncriterion_volts=1.1\ncriterion_days=90\n")
            << int(K::EndNotBefore) << 1.1 << 90.0 << false;
        // The numbers are fine, but a kind the reader does not know leaves no criterion at all.
        QTest::newRow("unknown kind")
            << QByteArray("criterion=capacity\ncriterion_volts=1\ncriterion_days=9\n") << int(K::None) << 0.0
            << 0.0 << false;
        // Numbers in the file take a decimal point whatever the locale. "1,25" is not read as 1;
        // it makes the whole criterion unset.
        QTest::newRow("comma") << QByteArray(
                                      "criterion=voltage_after\ncriterion_volts=1,25\ncriterion_days=9\n")
                               << int(K::None) << 0.0 << 0.0 << false;
        // A missing day drops the criterion, and stop_when_decided goes with it although it says
        // yes: stopping on a decision has no meaning without something to decide.
        QTest::newRow("no day")
            << QByteArray("criterion=voltage_after\ncriterion_volts=1.25\nstop_when_decided=yes\n")
            << int(K::None) << 0.0 << 0.0 << false;
        // The number parses, but no judgement can be made against a negative limit, so it counts
        // as no criterion.
        QTest::newRow("negative rate") << QByteArray("criterion=rate_at_most\ncriterion_rate_mv_per_day=-1\n"
                                                     "criterion_days=9\n")
                                       << int(K::None) << 0.0 << 0.0 << false;
    }
    void criterion() {
        QFETCH(QByteArray, lines);
        QFETCH(int, kind);
        QFETCH(double, value);
        QFETCH(double, days);
        QFETCH(bool, stop);
        const TestIdentity read = ParseTestIdentity(lines);
        QCOMPARE(int(read.Criterion.Type), kind);
        QCOMPARE(read.Criterion.StopWhenDecided, stop);
        // Without a criterion the writer must leave out each of its keys, so the text has no
        // "criterion" anywhere. The return skips the value and day checks, which have nothing to
        // compare.
        if (!read.Criterion.IsSet()) {
            QCOMPARE(TestIdentityBytes(read, QStringLiteral("run7.txt")).contains("criterion"), false);
            return;
        }
        QCOMPARE(read.Criterion.Type == AcceptanceCriterion::Kind::RateAtMost ? read.Criterion.RateMvPerDay
                                                                              : read.Criterion.Volts,
                 value);
        QCOMPARE(read.Criterion.Days, days);
        // Written as read, whatever the locale's decimal separator.
        QCOMPARE(ParseTestIdentity(TestIdentityBytes(read, QStringLiteral("run7.txt"))), read);
        // The criterion comes last among the lines, after the object and the note.
        QVERIFY(TestIdentityLines(read).last().startsWith(QStringLiteral("Критерий приёмки: ")));
        // These rows name no object and no note, so a criterion alone is enough to make an
        // identity worth keeping.
        QVERIFY(!read.IsEmpty());
    }

    // Control characters typed or pasted into a field reach the state file, the journal, the CSV and the
    // overview only as visible symbols.
    void controlCharactersShownAsSymbols_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        // A control code below 0x20 in these rows is shown by the symbol at 0x2400 plus the code:
        // NUL gives U+2400, ESC (0x1b) gives U+241B.
        QTest::newRow("NUL") << QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b")
                             << QStringLiteral("a\u2400b");
        QTest::newRow("ESC sequence") << QStringLiteral("\x1b[31mred") << QStringLiteral("\u241b[31mred");
        // DEL lies outside that run at 0x7f and has a symbol of its own, U+2421.
        QTest::newRow("DEL") << QStringLiteral("x\x7f") << QStringLiteral("x\u2421");
        // Direction marks would reorder the text around them on screen. They have no symbol of
        // their own, so each becomes U+FFFD.
        QTest::newRow("right-to-left override")
            << QStringLiteral("\u202eАКБ-17") << QStringLiteral("\ufffdАКБ-17");
        QTest::newRow("isolate and mark")
            << QStringLiteral("\u2067a\u200fb\u2069") << QStringLiteral("\ufffda\ufffdb\ufffd");
        // The second control range, from U+0080, is also replaced by U+FFFD.
        QTest::newRow("C1 control") << QStringLiteral("a\u0085b") << QStringLiteral("a\ufffdb");
        // Guards against replacing too much: letters, quotes, dashes and signs beyond ASCII must
        // pass unchanged.
        QTest::newRow("Cyrillic and signs stay")
            << QStringLiteral("№ 5 «АКБ» — 12,5 В") << QStringLiteral("№ 5 «АКБ» — 12,5 В");
    }
    void controlCharactersShownAsSymbols() {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        // The replacement is checked on its own first, so a failure further down points at the
        // writing or the parsing.
        QCOMPARE(IdentityField(typed), kept);
        const QByteArray bytes = TestIdentityBytes({typed, typed, {}}, QStringLiteral("/data/run7.txt"));
        const TestIdentity back = ParseTestIdentity(bytes);
        QCOMPARE(back.Object, kept);
        QCOMPARE(back.Note, kept);
        // A hand-edited file gets the same treatment.
        QCOMPARE(ParseTestIdentity(QStringLiteral("object=%1\n").arg(typed).toUtf8()).Object, kept);
    }

    void writeAndRead() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString results = dir.filePath(QStringLiteral("run7.txt"));
        QFile file(results);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("header\r\n");
        file.close();
        // With no identity written yet the read gives an empty optional, which is the ordinary
        // case for a results file without one.
        QVERIFY(!ReadTestIdentity(results));
        // The empty note is deliberate: an empty field has to come back equal, or the whole
        // comparison fails.
        const TestIdentity identity{QStringLiteral("№ 5"), QString(), QStringLiteral("2026-12-17T14:02:40Z")};
        QVERIFY(WriteTestIdentity(results, identity));
        // Wrapping the expected value makes both sides optionals, so an empty result shows as a
        // failed comparison instead of being dereferenced.
        QCOMPARE(ReadTestIdentity(results), std::optional(identity));
        // The results file keeps its bytes.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("header\r\n"));
    }

    // A folder that takes no new file: false, and nothing half-written left.
    void readOnlyFolder() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Creating a file needs write permission on its folder, so read and search rights alone
        // make the write fail.
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        {
            // The block limits this object's life to the write attempt, so it is gone before the
            // permissions are put back.
            const OrdinaryUser user; // the superuser would write anyway
            QVERIFY(!user.Failed());
            QVERIFY(
                !WriteTestIdentity(dir.filePath(QStringLiteral("run7.txt")), {QStringLiteral("A"), {}, {}}));
        }
        // Removing a file also needs write permission on the folder. It is restored so that the
        // temporary folder can be cleaned up even if something was left inside.
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner));
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }

    // What stands in the identity's place and is no file of ours is never read (a pipe would hold the
    // start until someone writes into it, a device would fill the memory) and never written through: it
    // is set aside, and the identity written after it is a file of its own.
    void sidecarThatIsNoFileIsSetAside_data() {
        // Either a keyword ("fifo", "notes", "large") or, for the two device rows, the path the
        // link points to.
        QTest::addColumn<QString>("what");
        QTest::newRow("pipe") << "fifo";
        QTest::newRow("link to /dev/zero") << "/dev/zero";
        QTest::newRow("link to /dev/urandom") << "/dev/urandom";
        QTest::newRow("link to a user's notes") << "notes";
        QTest::newRow("10 MB file") << "large";
    }
    void sidecarThatIsNoFileIsSetAside() {
        QFETCH(QString, what);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString results = dir.filePath(QStringLiteral("run7.txt"));
        const QString sidecar = TestIdentityPath(results);
        // The notes exist in each row, and their first line would parse as an identity. Following
        // the link would thus return an object instead of failing quietly, and writing through it
        // would change bytes that are compared at the end.
        const QString notes = dir.filePath(QStringLiteral("notes.txt"));
        const QByteArray notesBytes = "object=Чужой\nmy notes\n";
        {
            QFile file(notes);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(notesBytes);
        }
        if (what == "fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(sidecar).constData(), 0600), 0);
        } else if (what == "large") {
            QFile file(sidecar);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Growing the file by resize gives it its 10 MB without a buffer of that size. It is a
            // plain file, so its size is what has to get it refused.
            QVERIFY(file.resize(10 * 1024 * 1024));
        } else {
            // The second argument is the link's own name: the link stands in the identity's place
            // and points at the notes or the device.
            QVERIFY(QFile::link(what == "notes" ? notes : what, sidecar));
        }

        // The limit of two seconds separates a refusal made by looking at the file from one made
        // after reading a great deal of it.
        QElapsedTimer took;
        took.start();
        // An empty result alone could also mean that there is no identity. This tells the two
        // apart and says where the refused entry went.
        IdentityReadRefusal refusal;
        QVERIFY(!ReadTestIdentity(results, &refusal));
        QVERIFY2(took.elapsed() < 2000, qPrintable(QString::number(took.elapsed())));
        QVERIFY(refusal.Refused);
        QVERIFY(!refusal.SetAside.isEmpty());
        // The new name keeps the old one in front, so whoever looks in the folder can see what it
        // was.
        QVERIFY(
            QFileInfo(refusal.SetAside).fileName().startsWith(QStringLiteral("run7.test.ini.unreadable-")));
        // exists() follows links and is false for a dangling one, so isSymLink() is asked as well
        // to be sure that the name is free.
        QVERIFY(!QFileInfo::exists(sidecar) && !QFileInfo(sidecar).isSymLink());

        const TestIdentity identity{QStringLiteral("АКБ-17"), {}, {}};
        QVERIFY(WriteTestIdentity(results, identity));
        // isFile() follows links too, so a link to a plain file would pass it; the second check
        // rules that out.
        QVERIFY(QFileInfo(sidecar).isFile() && !QFileInfo(sidecar).isSymLink());
        QCOMPARE(ReadTestIdentity(results), std::optional(identity));
        QFile kept(notes);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), notesBytes);
    }

    // A link put in the identity's place later is set aside by the write, not written through.
    void writeSetsALinkAside() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString results = dir.filePath(QStringLiteral("run7.txt"));
        const QString notes = dir.filePath(QStringLiteral("notes.txt"));
        {
            QFile file(notes);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("mine\n");
        }
        QVERIFY(QFile::link(notes, TestIdentityPath(results)));
        // No read comes first here, so the write itself has to find the link and move it away.
        QVERIFY(WriteTestIdentity(results, {QStringLiteral("A"), {}, {}}));
        QCOMPARE(ReadTestIdentity(results)->Object, QStringLiteral("A"));
        QFile kept(notes);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("mine\n"));
        // One entry means the link was renamed and not deleted. The notes still exist, so the link
        // counts as a file for this filter.
        QCOMPARE(QDir(dir.path())
                     .entryList({QStringLiteral("run7.test.ini.unreadable-*")}, QDir::System | QDir::Files)
                     .size(),
                 1);
    }

    // Empty fields leave no line behind. The journal text begins with a comma because it continues
    // a sentence; an empty identity therefore gives an empty string, and nothing is added to that
    // sentence.
    void texts() {
        const TestIdentity both{QStringLiteral("АКБ-17"), QStringLiteral("после хранения"), {}};
        QCOMPARE(TestIdentityLines(both), QStringList({QStringLiteral("Объект испытания: АКБ-17"),
                                                       QStringLiteral("Примечание: после хранения")}));
        QCOMPARE(TestIdentityJournalText(both), QStringLiteral(", объект «АКБ-17» (после хранения)"));
        const TestIdentity noteOnly{QString(), QStringLiteral("n"), {}};
        QCOMPARE(TestIdentityLines(noteOnly), QStringList({QStringLiteral("Примечание: n")}));
        // A note without an object still needs something to hang on, so the journal puts "без
        // названия" in the object's place.
        QCOMPARE(TestIdentityJournalText(noteOnly), QStringLiteral(", объект «без названия» (n)"));
        QCOMPARE(TestIdentityJournalText(TestIdentity{}), QString());
    }

    void fileNamePart_data() {
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("part");
        QTest::newRow("plain") << "АКБ-17"
                               << "АКБ-17";
        // Each character that cannot stand in a file name becomes one underscore, and blanks
        // inside the name stay.
        QTest::newRow("slashes and colon") << "cell 3/4: A\\B"
                                           << "cell 3_4_ A_B";
        // Neighbours are not merged: the quote, star and angle between "a" and "b" give three
        // underscores.
        QTest::newRow("quotes, stars, angles") << "\"a\"*<b>?|"
                                               << "_a___b___";
        // Dots and blanks are stripped from the end in any mixture, not just one kind, and leading
        // blanks go too. Windows does not keep trailing dots or blanks in a file name.
        QTest::newRow("dots and blanks at the end") << "  obj.. . "
                                                    << "obj";
        // The part is cut to 60 characters, which leaves room for the rest of the file name.
        QTest::newRow("long") << QString(80, u'x') << QString(60, u'x');
        // No object gives no part, and no placeholder is put in.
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
