// The settings file without the window: cutting lines, integer lines, the twelve values, encoding and
// the refusal of text the code page cannot hold, bounded reads of huge files, and the crash-safe write.
#include "app/settingsfile.h"
#include "tests/app/ordinaryuser.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A file that cannot be opened gives the marker "<unreadable>" and not empty bytes, so a
// comparison with expected content fails visibly instead of looking like an empty file.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// A failed check in here leaves this helper and marks the test as failed, but the calling test
// goes on. The file is opened without text mode, so line ends reach the disk as given.
void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The stored form of TwelveValues, compared byte for byte by encodesLinesWithCrLf, so the two
// constants must change together. The path is written in code page 1251, one byte per letter. A
// hex escape swallows all hex digits after it, so the character after the last escape must not be
// one; here it is a dot.
const QByteArray TwelveLines = "10.0.0.7\r\n1\r\n2\r\n12,5\r\n30\r\n4\r\n1\r\n255\r\n65535\r\n16711680\r\n"
                               "/data/\xC7\xE0\xEC\xE5\xF0.txt\r\n2\r\n";
// Position is meaning: the tests replace entries by index, for example 1 and 6 for the check
// marks, 2 for the voltage range and 11 for the page.
const QStringList TwelveValues = {
    "10.0.0.7", "1", "2", "12,5", "30", "4", "1", "255", "65535", "16711680", u"/data/Замер.txt"_s, "2"};

// Takes the list by value, so the shared TwelveValues stays unchanged and calls can be nested to
// alter several lines. The index must already exist in the list.
QStringList With(QStringList lines, int index, const QString& value) {
    lines[index] = value;
    return lines;
}

} // namespace

// Qt Test runs the private slots in the order of declaration. A slot with the suffix _data is not
// a test itself: it fills the rows, and its partner then runs once for each row.
class TestSettingsFile : public QObject {
    Q_OBJECT
private slots:
    void splitsAtEveryCommonLineEnd_data();
    void splitsAtEveryCommonLineEnd();
    void integerLines_data();
    void integerLines();
    void parsesTheTwelveValues();
    void validLinesEndAtTheFirstBadOne_data();
    void validLinesEndAtTheFirstBadOne();
    void encodesLinesWithCrLf();
    void refusesTextTheCodePageCannotHold();
    void readsTwelveLinesOfAHugeFileQuickly_data();
    void readsTwelveLinesOfAHugeFileQuickly();
    void unreadableFiles();
    void writeReplacesAndKeepsPermissions();
    void failedWriteKeepsOldFileWhole_data();
    void failedWriteKeepsOldFileWhole();
    void writesInPlaceWhereFolderTakesNoNewFiles();
};

void TestSettingsFile::splitsAtEveryCommonLineEnd_data() {
    QTest::addColumn<QByteArray>("bytes");
    // True means the bytes are the start of a longer file, so text after the last line end may be
    // half a line and is dropped. False means the file ended there, and such text counts as a
    // line.
    QTest::addColumn<bool>("unfinished");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << false << QStringList{"a", "b"};
    QTest::newRow("LF") << QByteArray("a\nb\n") << false << QStringList{"a", "b"};
    QTest::newRow("CR") << QByteArray("a\rb\r") << false << QStringList{"a", "b"};
    QTest::newRow("mixed") << QByteArray("a\r\nb\nc\rd") << false << QStringList{"a", "b", "c", "d"};
    // CR LF is one end only in that order. Here LF ends "a" and CR then ends an empty line, which
    // gives three lines.
    QTest::newRow("LF CR is two ends") << QByteArray("a\n\rb") << false << QStringList{"a", "", "b"};
    // The final line end closes "x" and does not open a fourth, empty line.
    QTest::newRow("empty lines kept") << QByteArray("\r\n\r\nx\r\n") << false << QStringList{"", "", "x"};
    QTest::newRow("last line without end") << QByteArray("a\r\nb") << false << QStringList{"a", "b"};
    QTest::newRow("empty file") << QByteArray() << false << QStringList{};
    QTest::newRow("code page 1251") << QByteArray("\xC0\xE1\xE2 \xB8\r\n") << false
                                    << QStringList{u"Абв ё"_s};
    // The length 5 is given because a construction from the bare literal would stop at the NUL and
    // leave just "a".
    QTest::newRow("NUL bytes stay in the line")
        << QByteArray("a\0b\r\n", 5) << false
        << QStringList{QStringLiteral("a") + QChar(0) + QStringLiteral("b")};
    QTest::newRow("cut read drops the unfinished line") << QByteArray("a\r\nbbb") << true << QStringList{"a"};
    // The cut may fall between CR and LF. The CR alone already ends "b", so the line is kept.
    QTest::newRow("cut read keeps an ended line") << QByteArray("a\r\nb\r") << true << QStringList{"a", "b"};
    QTest::newRow("nothing ended before the cut") << QByteArray("aaaa") << true << QStringList{};
}

void TestSettingsFile::splitsAtEveryCommonLineEnd() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, unfinished);
    QFETCH(QStringList, lines);
    QCOMPARE(SplitSettingsText(bytes, unfinished, SettingsLineCount), lines);
}

void TestSettingsFile::integerLines_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("value");

    QTest::newRow("zero") << "0" << true << 0;
    QTest::newRow("minus one") << "-1" << true << -1;
    QTest::newRow("five") << "5" << true << 5;
    QTest::newRow("colour") << "16711680" << true << 16711680;
    QTest::newRow("largest") << "2147483647" << true << 2147483647;
    // The literal 2147483648 does not fit an int and the minus is applied after it, so the value
    // is formed as long long and then narrowed.
    QTest::newRow("smallest") << "-2147483648" << true << int(-2147483648LL);
    // One past the largest int is refused, not wrapped or clamped. In the rows marked false the
    // last column is a filler that integerLines does not compare.
    QTest::newRow("past 32 bits") << "2147483648" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    // Blanks are refused, not trimmed. In a whole file such a line ends the valid ones, as the row
    // "blank around a number" shows.
    QTest::newRow("leading blank") << " 1" << false << 0;
    QTest::newRow("trailing blank") << "1 " << false << 0;
    QTest::newRow("text") << "abc" << false << 0;
    QTest::newRow("fraction") << "1.0" << false << 0;
    QTest::newRow("hex") << "0x10" << false << 0;
}

void TestSettingsFile::integerLines() {
    QFETCH(QString, line);
    QFETCH(bool, valid);
    QFETCH(int, value);
    const std::optional<int> parsed = ParseSettingsInt(line);
    QCOMPARE(parsed.has_value(), valid);
    // The guard keeps an empty optional from being dereferenced, which would be undefined
    // behaviour.
    if (valid) QCOMPARE(*parsed, value);
}

void TestSettingsFile::parsesTheTwelveValues() {
    const SettingsValues v = ParseSettingsLines(TwelveValues);
    QCOMPARE(v.ValidLineCount, SettingsLineCount);
    QCOMPARE(v.Address, u"10.0.0.7"_s);
    QVERIFY(v.AutoConnect);
    QCOMPARE(v.URangeIndex, 2);
    // Voltage and time stay text, so the decimal comma survives unchanged and is not judged here.
    QCOMPARE(v.EndVoltage, u"12,5"_s);
    QCOMPARE(v.EndTime, u"30"_s);
    QCOMPARE(v.EndTimeUnitIndex, 4);
    QVERIFY(v.ChartPoints);
    QCOMPARE(v.ChartBackColor, 255u);
    QCOMPARE(v.ChartGridColor, 65535u);
    QCOMPARE(v.ChartLineColor, 16711680u);
    QCOMPARE(v.ResultsFile, u"/data/Замер.txt"_s);
    QCOMPARE(v.PageIndex, 2);

    // Any integer but 0 sets a check mark; a colour is the 32 bits of a signed integer; indices are
    // taken as written, in range or not.
    const SettingsValues other = ParseSettingsLines(
        With(With(With(With(With(TwelveValues, 1, "5"), 2, "-7"), 6, "0"), 7, "-1"), 11, "99"));
    QCOMPARE(other.ValidLineCount, SettingsLineCount);
    QVERIFY(other.AutoConnect);
    QCOMPARE(other.URangeIndex, -7);
    QVERIFY(!other.ChartPoints);
    // -1 has all 32 bits set, which reads as 0xFFFFFFFF once unsigned.
    QCOMPARE(other.ChartBackColor, 0xFFFFFFFFu);
    QCOMPARE(other.PageIndex, 99);
}

void TestSettingsFile::validLinesEndAtTheFirstBadOne_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("valid");
    QTest::newRow("twelve") << TwelveValues << 12;
    // Surplus lines are ignored even where they would not parse as numbers.
    QTest::newRow("lines past the twelfth") << TwelveValues + QStringList{"x", "y"} << 12;
    // Index 0 is the address and 10 the results file. Blanks, a semicolon and an empty text are
    // all accepted there.
    QTest::newRow("text lines hold anything") << With(With(TwelveValues, 0, " x;y "), 10, "") << 12;
    QTest::newRow("eleven") << TwelveValues.mid(0, 11) << 11;
    QTest::newRow("none") << QStringList{} << 0;
    QTest::newRow("text for a check mark") << With(TwelveValues, 1, "да") << 1;
    QTest::newRow("blank around a number") << With(TwelveValues, 11, " 2") << 11;
    QTest::newRow("a bad line hides good ones after it") << With(TwelveValues, 5, "") << 5;
}

void TestSettingsFile::validLinesEndAtTheFirstBadOne() {
    QFETCH(QStringList, lines);
    QFETCH(int, valid);
    const SettingsValues v = ParseSettingsLines(lines);
    // A line with index i has been taken when the count is above i, hence the bounds 0 and 2
    // below. The first guard also keeps lines[0] from being read in the row with an empty list.
    QCOMPARE(v.ValidLineCount, valid);
    // The lines before the bad one hold their values.
    if (valid > 0) QCOMPARE(v.Address, lines[0]);
    // No row alters index 2, so the value is 2 wherever that line was reached.
    if (valid > 2) QCOMPARE(v.URangeIndex, 2);
}

void TestSettingsFile::encodesLinesWithCrLf() {
    const EncodedSettings encoded = EncodeSettingsLines(TwelveValues);
    QVERIFY(encoded.unstorable.isEmpty());
    // The last line gets its CR LF too.
    QCOMPARE(encoded.bytes, TwelveLines);
    QCOMPARE(CheckMarkText(true), "1");
    QCOMPARE(CheckMarkText(false), "0");
}

void TestSettingsFile::refusesTextTheCodePageCannotHold() {
    QStringList lines = TwelveValues;
    // The Cyrillic word fits code page 1251 but the snowman does not, and one such character is
    // enough to refuse the line.
    lines[SettingsAddressLine] = u"прибор ☃"_s;
    // A line feed has a byte in the code page, yet it would be read back as a line end and shift
    // the later values by one line.
    lines[SettingsResultsFileLine] = "/data/two\nlines.txt";
    const EncodedSettings encoded = EncodeSettingsLines(lines);
    // The parentheses keep the preprocessor from taking the comma inside the braces as a separator
    // of macro arguments.
    QCOMPARE(encoded.unstorable, (QList<int>{SettingsAddressLine, SettingsResultsFileLine}));
    // Encoding is all or nothing: two bad lines leave no bytes for the ten good ones either, so a
    // partial file cannot be written from the result.
    QVERIFY(encoded.bytes.isEmpty());

    // Two fields take the plural wording, with the names in the order of the list; the single
    // field below takes the singular.
    QCOMPARE(SettingsUnstorableMessage(encoded.unstorable),
             u"  Файл настроек не удалось перезаписать! Текст в полях «IP прибора», «Данные саморазряда» "
             "содержит знаки, которые нельзя сохранить в кодовой странице 1251."_s);
    QCOMPARE(
        SettingsUnstorableMessage({SettingsEndTimeLine}),
        u"  Файл настроек не удалось перезаписать! Текст в поле «Конечное время» содержит знаки, которые "
        "нельзя сохранить в кодовой странице 1251."_s);
}

void TestSettingsFile::readsTwelveLinesOfAHugeFileQuickly_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("twelve good lines, then 100 MB") << TwelveLines << TwelveValues;
    // The file is then zero bytes throughout. No line ends in it, so the result is an empty list,
    // which is different from a failed read.
    QTest::newRow("100 MB without a line end") << QByteArray() << QStringList{};
    // The search for "2\r\n" starts at ".txt" because the third line is also "2". The head thus
    // stops right after the eleventh line end, and the twelfth line never ends and is dropped.
    QTest::newRow("eleven lines, then an endless one")
        << TwelveLines.left(TwelveLines.indexOf("2\r\n", TwelveLines.indexOf(".txt"))) +
               QByteArray(100000, 'x')
        << TwelveValues.mid(0, 11);
}

void TestSettingsFile::readsTwelveLinesOfAHugeFileQuickly() {
    QFETCH(QByteArray, head);
    QFETCH(QStringList, lines);
    QTemporaryDir dir;
    const QString path = dir.filePath("Settings.bin");
    {
        // The inner block closes the file, and so flushes its buffer, before the clock starts.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(head), head.size());
        QVERIFY(file.resize(100LL * 1024 * 1024)); // the rest is zero bytes
    }
    QElapsedTimer clock;
    clock.start();
    const std::optional<QStringList> read = ReadSettingsLines(path);
    QVERIFY(clock.elapsed() < 1000);
    // Must hold before the dereference below. The row without a line end needs a present but empty
    // list.
    QVERIFY(read.has_value());
    QCOMPARE(*read, lines);
}

void TestSettingsFile::unreadableFiles() {
    QTemporaryDir dir;
    QVERIFY(!ReadSettingsLines(dir.filePath("Settings.bin")).has_value());
    // A folder under the file's name must count as unreadable, just like the missing file above.
    QVERIFY(QDir(dir.path()).mkdir("Settings.bin"));
    QVERIFY(!ReadSettingsLines(dir.filePath("Settings.bin")).has_value());

    const QString locked = dir.filePath("locked.bin");
    WriteAll(locked, TwelveLines);
    QVERIFY(QFile::setPermissions(locked, QFileDevice::Permissions{}));
    OrdinaryUser::Give(dir.path());
    OrdinaryUser::Give(locked);
    // The superuser may read a file whatever its permission bits, so the refusal shows only under
    // an ordinary user's rights. Being declared after dir, this object is destroyed before the
    // temporary folder is removed.
    OrdinaryUser user;
    if (user.Failed()) QSKIP("cannot take the rights of an ordinary user");
    QVERIFY(!ReadSettingsLines(locked).has_value());
}

void TestSettingsFile::writeReplacesAndKeepsPermissions() {
    QTemporaryDir dir;
    const QString path = SettingsFilePath(dir.path());
    // No file exists yet, so this write covers creation; the one further down covers replacement.
    QVERIFY(WriteSettingsFile(path, "new\r\n"));
    QCOMPARE(ReadAll(path), "new\r\n");

    WriteAll(path, "old content that is longer\r\n");
    const auto mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    QVERIFY(QFile::setPermissions(path, mode));
    QVERIFY(WriteSettingsFile(path, TwelveLines));
    QCOMPARE(ReadAll(path), TwelveLines);
    // The owner, group and other bits; the current user's bits are derived from them.
    QCOMPARE(QFileDevice::Permissions(QFile::permissions(path).toInt() & ~0x0700), mode);
    // Hidden files are listed as well, so a leftover temporary file with a leading dot would be
    // noticed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Settings.bin"});
}

// Each text must match a branch of the test below. The two rows for links share the prefix "link"
// and are told apart by their ending.
void TestSettingsFile::failedWriteKeepsOldFileWhole_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("read-only file") << "read-only file";
    QTest::newRow("read-only file in a read-only folder") << "read-only folder";
    QTest::newRow("another user's file") << "not ours";
    QTest::newRow("disk full") << "disk full";
    QTest::newRow("disk full, written in place") << "in place, disk full";
    QTest::newRow("a folder named Settings.bin") << "folder";
    QTest::newRow("folder gone") << "folder gone";
    QTest::newRow("swapped for a link") << "link";
    QTest::newRow("swapped for a link, the folder read-only") << "link, read-only folder";
}

// Reading and entering for everyone, writing for no one. Without the write right no entry of the
// folder can be created, renamed or removed, while files inside can still be reached.
QFileDevice::Permissions ReadOnlyFolderBits() {
    return QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOwner |
           QFileDevice::ExeGroup | QFileDevice::ExeOther;
}

// The old file stays byte for byte, and no temporary file is left behind. Every way of failing here
// fails for the superuser too: the read-only mark is honoured by the write itself, a read-only folder
// is met with an ordinary user's rights, a full disk is a file size limit.
void TestSettingsFile::failedWriteKeepsOldFileWhole() {
    QFETCH(QString, how);
    QTemporaryDir dir;
    // A subfolder takes the permission changes, so the temporary folder around it stays usable and
    // can hold the link's target outside the folder under test.
    const QString folder = dir.filePath("work");
    QVERIFY(QDir(dir.path()).mkdir("work"));
    const QString path = SettingsFilePath(folder);
    const QByteArray old = "old\r\n1\r\n";
    if (how == "folder")
        QVERIFY(QDir(folder).mkdir("Settings.bin"));
    else
        WriteAll(path, old);
    const auto readOnly = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;

    // Starts as true so that a text in `how` matching no branch fails the check at the end instead
    // of passing unnoticed.
    bool written = true;
    if (how == "read-only file") {
        // The folder stays writable, so renaming a new file over this one would be possible on
        // Unix. The refusal has to come from the file's own mark.
        QVERIFY(QFile::setPermissions(path, readOnly));
        written = WriteSettingsFile(path, TwelveLines);
    } else if (how == "read-only folder") {
        // The outer folder is included because QTemporaryDir creates it for its owner alone, and
        // another user could not pass through it to the file.
        OrdinaryUser::Give(dir.path());
        OrdinaryUser::Give(folder);
        OrdinaryUser::Give(path);
        QVERIFY(QFile::setPermissions(path, readOnly));
        QVERIFY(QFile::setPermissions(folder, readOnly | QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                                  QFileDevice::ExeOther));
        OrdinaryUser user;
        if (user.Failed()) QSKIP("cannot take the rights of an ordinary user");
        written = WriteSettingsFile(path, TwelveLines);
    } else if (how == "in place, disk full") {
        // The folder takes no new file, so the file is written over its old bytes: they must come back.
        OrdinaryUser::Give(dir.path());
        OrdinaryUser::Give(folder);
        OrdinaryUser::Give(path);
        // Only the folder loses its write right. The file itself stays writable, which leaves open
        // the route of writing in place.
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        OrdinaryUser user;
        if (user.Failed()) QSKIP("cannot take the rights of an ordinary user");
        FileSizeLimit limit(4);
        written = WriteSettingsFile(path, TwelveLines);
    } else if (how == "not ours") {
        // The file is left out on purpose: the folder would allow a replacement, but the file
        // still belongs to whoever started the test.
        OrdinaryUser::Give(dir.path());
        OrdinaryUser::Give(folder);
        OrdinaryUser user;
        if (user.Failed()) QSKIP("cannot take the rights of an ordinary user");
        // Has to be asked under the changed rights. When the test was started by an ordinary user
        // the file is writable, and the case cannot be set up.
        if (QFileInfo(path).isWritable()) QSKIP("the file belongs to the user running the test");
        written = WriteSettingsFile(path, TwelveLines);
    } else if (how == "disk full") {
        FileSizeLimit limit(4);
        written = WriteSettingsFile(path, TwelveLines);
    } else if (how == "folder") {
        written = WriteSettingsFile(path, TwelveLines);
    } else if (how.startsWith("link")) {
        // What the link names stays as it is, and so does the link.
        const QString target = dir.filePath("target");
        // The old file moves out of the folder and a link takes its name, so both the link and its
        // target can be checked afterwards.
        QVERIFY(QFile::rename(path, target));
        QVERIFY(QFile::link(target, path));
        if (how.endsWith("read-only folder")) {
            OrdinaryUser::Give(dir.path());
            OrdinaryUser::Give(folder);
            OrdinaryUser::Give(target);
            QVERIFY(QFile::setPermissions(folder, ReadOnlyFolderBits()));
            OrdinaryUser user;
            if (user.Failed()) QSKIP("cannot take the rights of an ordinary user");
            written = WriteSettingsFile(path, TwelveLines);
        } else {
            written = WriteSettingsFile(path, TwelveLines);
        }
        QVERIFY(!written);
        // Gives the folder its write right back so its entries can be removed during clean-up. For
        // the row that never changed it this does no harm.
        QFile::setPermissions(folder,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // A rename over the path would have turned the link into a plain file, and a write through
        // it would have changed the target. The two checks tell these apart.
        QVERIFY(QFileInfo(path).isSymLink());
        QCOMPARE(ReadAll(target), old);
        // Leaves early because the common checks below are meant for a plain file or a folder at
        // this path.
        return;
    } else if (how == "folder gone") {
        QVERIFY(QDir(folder).removeRecursively());
        written = WriteSettingsFile(path, TwelveLines);
        // A failed write must not bring the folder back. Nothing is left to compare after that.
        QVERIFY(!QFile::exists(folder));
        return;
    }
    QVERIFY(!written);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (how == "folder") {
        QVERIFY(QFileInfo(path).isDir());
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"Settings.bin"});
    } else {
        QCOMPARE(ReadAll(path), old);
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"Settings.bin"});
    }
}

// Where the folder takes no new files but the file is writable, the file is written in place.
void TestSettingsFile::writesInPlaceWhereFolderTakesNoNewFiles() {
    QTemporaryDir dir;
    const QString folder = dir.filePath("work");
    QVERIFY(QDir(dir.path()).mkdir("work"));
    const QString path = SettingsFilePath(folder);
    // The old text is longer so that a missing truncation would show as a leftover tail after
    // "new".
    WriteAll(path, "old content, longer than the new one\r\n");
    OrdinaryUser::Give(dir.path());
    OrdinaryUser::Give(folder);
    OrdinaryUser::Give(path);
    QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // Both flags start as the opposite of what is expected, so neither check can pass without its
    // call.
    bool written = false;
    bool createdAnother = true;
    {
        OrdinaryUser user;
        if (user.Failed()) QSKIP("cannot take the rights of an ordinary user");
        // Proves that the folder really refuses new files. Otherwise the next write could succeed
        // by replacement, and writing in place would go untested.
        createdAnother = WriteSettingsFile(folder + "/Other.bin", "x\r\n");
        written = WriteSettingsFile(path, "new\r\n");
    }
    // Comes before the checks because a failed one leaves the function, and the folder must be
    // removable by then.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QVERIFY(!createdAnother);
    QVERIFY(written);
    QCOMPARE(ReadAll(path), "new\r\n");
}

// Runs on QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestSettingsFile)
#include "test_settingsfile.moc"
