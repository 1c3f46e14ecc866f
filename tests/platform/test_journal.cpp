// The event journal's file: its lines, when they reach the disk, rotation by size, and what it does
// when the file cannot be written (a read-only folder, a link, a pipe or a folder in its place, a
// full disk): the station goes on, the failure is told once, and the file never holds a cut line.
#include "platform/journal.h"
#include "platform/journalview.h"
#include "tests/app/ordinaryuser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Runs an EventJournal in a temporary folder with a fixed clock and compares the bytes it leaves
// on disk. Lines go in through Add and wait in memory until Flush, the timer or the destructor
// writes them; most tests call Flush directly so as not to depend on time. To make writing fail, a
// test puts an obstacle at the journal's path, takes away rights or limits the file size, then
// removes the cause and checks that the waiting lines arrive. ReadAll gives empty bytes for a file
// it cannot open, so tests that care whether a file exists ask separately.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only if the file opened and took all the bytes; the QFile flushes and closes as it goes out
// of scope.
bool WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A fixed time gives each line the same 20-byte prefix, stamp and space, so expected bytes can be
// written out in full.
const QDateTime At = QDateTime(QDate(2025, 3, 14), QTime(9, 26, 53));

} // namespace

class TestJournal : public QObject {
    Q_OBJECT
private slots:
    // The station's view of its journal: the newest lines last, and how many came before them.
    void recentLines() {
        // The final line break ends "c" and does not start a fourth, empty line.
        QCOMPARE(JournalView::RecentLines("a\nb\nc\n", 5), QStringLiteral("a\nb\nc"));
        QCOMPARE(JournalView::RecentLines("a\nb\nc\n", 2), QStringLiteral("… (ранее: строк 1)\nb\nc"));
        QCOMPARE(JournalView::RecentLines("", 2), QString());
        // A last line without a break still counts: two lines are asked for and two exist, so no
        // heading about earlier ones appears.
        QCOMPARE(JournalView::RecentLines("Станция запущена\nno end", 2),
                 QStringLiteral("Станция запущена\nno end"));
    }
    void init();
    void cleanup();
    void lineFormat_data();
    void lineFormat();
    void linesReachTheFileOnlyAfterADelay();
    void rotatesBySize();
    void refusesWhatIsNoRegularFile_data();
    void refusesWhatIsNoRegularFile();
    void readOnlyFolderIsToldOnceAndRecovers();
    void fullDiskLeavesNoCutLine();
    void linesOverTheWaitingBoundAreCountedAsLost();
    void noFolderLosesLinesQuietly();

private:
    std::unique_ptr<EventJournal> Make(qint64 maxBytes = EventJournal::DefaultMaxBytes);
    std::unique_ptr<QTemporaryDir> dir_;
    // Each message passed to OnFailure, in order; its size shows how often a failure was told.
    QStringList failures_;
};

void TestJournal::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    failures_.clear();
}

void TestJournal::cleanup() {
    // A test may end, or be skipped, with the folder read-only, and then its contents could not be
    // deleted.
    QFile::setPermissions(dir_->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    dir_.reset();
}

std::unique_ptr<EventJournal> TestJournal::Make(qint64 maxBytes) {
    auto journal = std::make_unique<EventJournal>(dir_->path(), maxBytes);
    journal->Clock = [] { return At; };
    journal->OnFailure = [this](const QString& why) { failures_.append(why); };
    return journal;
}

void TestJournal::lineFormat_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("russian text, utf-8")
        << u"Связь с прибором 10.0.0.7 установлена"_s
        << u"2025-03-14 09:26:53 Связь с прибором 10.0.0.7 установлена\n"_s.toUtf8();
    // Each break character becomes one space, so the CR LF pair leaves two.
    QTest::newRow("line breaks stay on one line")
        << u"Файл «a\nb\r\nc»"_s << u"2025-03-14 09:26:53 Файл «a b  c»\n"_s.toUtf8();
    QTest::newRow("unicode line separator") << u"a\u2028b"_s << QByteArray("2025-03-14 09:26:53 a b\n");
    QTest::newRow("empty text") << QString() << QByteArray("2025-03-14 09:26:53 \n");
}

void TestJournal::lineFormat() {
    QFETCH(QString, text);
    QFETCH(QByteArray, line);
    auto journal = Make();
    journal->Add(text);
    QVERIFY(journal->Flush());
    QCOMPARE(ReadAll(journal->FilePath()), line);
    QCOMPARE(QFileInfo(journal->FilePath()).fileName(), u"kvr7-journal.txt"_s);
}

void TestJournal::linesReachTheFileOnlyAfterADelay() {
    auto journal = Make();
    journal->Add(u"первая"_s);
    journal->Add(u"вторая"_s);
    // Adding a line never touches the disk; the timer writes both together.
    QVERIFY(!QFileInfo::exists(journal->FilePath()));
    QCOMPARE(journal->WaitingLines(), 2);
    // The count falls to 0 only through the journal's own timer here, as the test does not call
    // Flush; three delays leave room for a slow machine.
    QTRY_COMPARE_WITH_TIMEOUT(journal->WaitingLines(), 0, EventJournal::FlushDelayMs * 3);
    QCOMPARE(ReadAll(journal->FilePath()),
             u"2025-03-14 09:26:53 первая\n2025-03-14 09:26:53 вторая\n"_s.toUtf8());
    // What waits at the end is written when the journal goes.
    journal->Add(u"третья"_s);
    // Copied first, because the journal is gone when the file is read.
    const QString path = journal->FilePath();
    journal.reset();
    QVERIFY(ReadAll(path).endsWith(u"третья\n"_s.toUtf8()));
}

void TestJournal::rotatesBySize() {
    const qint64 max = 300;
    auto journal = Make(max);
    const int count = 40;
    // Flushed in several rounds, as the timer would, so rotation happens both between and within them.
    for (int i = 0; i < count; ++i) {
        // Padding the number to three digits keeps all lines at 39 bytes: 20 for the prefix, 14
        // for the seven Cyrillic letters, then a space, three digits and the line break. A
        // 300-byte file thus holds at most 7 lines, and three files at most 21 of the 40.
        journal->Add(u"событие %1"_s.arg(i, 3, 10, QLatin1Char('0')));
        if (i % 7 == 6) QVERIFY(journal->Flush());
    }
    QVERIFY(journal->Flush());

    QVERIFY(!QFileInfo::exists(journal->OldFilePath(EventJournal::KeptOldFiles + 1)));
    QList<QByteArray> lines;
    // Oldest file first, so that the joined lines run in the order of the events.
    for (const QString& path : {journal->OldFilePath(2), journal->OldFilePath(1), journal->FilePath()}) {
        const QByteArray bytes = ReadAll(path);
        QVERIFY2(!bytes.isEmpty() && bytes.size() <= max,
                 qPrintable(u"%1: %2 bytes"_s.arg(path).arg(bytes.size())));
        QVERIFY(bytes.endsWith('\n'));
        // Without dropping the final break, split would add an empty piece after each file's last
        // line.
        lines += bytes.chopped(1).split('\n');
    }
    // The three files hold the newest events, whole and in order, up to the last one.
    QVERIFY(lines.size() < count);
    for (qsizetype k = 0; k < lines.size(); ++k) {
        // Counts back from the newest event: with 19 lines held, k = 0 must be event 21 and k = 18
        // event 39. A gap or a lost last line would shift the numbers.
        const int event = count - int(lines.size()) + int(k);
        QCOMPARE(QString::fromUtf8(lines[k]),
                 u"2025-03-14 09:26:53 событие %1"_s.arg(event, 3, 10, QLatin1Char('0')));
    }
}

void TestJournal::refusesWhatIsNoRegularFile_data() {
    QTest::addColumn<QString>("what");
    QTest::newRow("link to a file") << u"link"_s;
    // An ordinary open for writing would follow the link and create the file it names.
    QTest::newRow("dangling link") << u"dangling"_s;
    // A blocking open for writing waits until a reader comes, so a journal that opened the pipe
    // that way would hang here.
    QTest::newRow("pipe with no reader") << u"fifo"_s;
    QTest::newRow("folder") << u"folder"_s;
}

void TestJournal::refusesWhatIsNoRegularFile() {
    QFETCH(QString, what);
    auto journal = Make();
    const QString path = journal->FilePath();
    const QString target = dir_->filePath(u"other.txt"_s);
    if (what == u"link") {
        QVERIFY(WriteAll(target, "kept\n"));
        QVERIFY(QFile::link(target, path));
    } else if (what == u"dangling") {
        QVERIFY(QFile::link(target, path));
    } else if (what == u"fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else {
        QVERIFY(QDir(dir_->path()).mkdir(QFileInfo(path).fileName()));
    }
    journal->Add(u"событие"_s);
    QVERIFY(!journal->Flush());
    journal->Add(u"ещё одно"_s);
    // The second attempt fails as well, but adds no message, and both lines go on waiting.
    QVERIFY(!journal->Flush());
    // Told once, with the path; nothing written through the link, no file made where it points.
    QCOMPARE(failures_.size(), 1);
    QVERIFY(failures_[0].contains(path));
    QVERIFY(journal->Failing());
    QCOMPARE(journal->WaitingLines(), 2);
    if (what == u"link") QCOMPARE(ReadAll(target), QByteArray("kept\n"));
    if (what == u"dangling") QVERIFY(!QFileInfo::exists(target));

    // Once the obstacle is gone, the lines that waited are written.
    if (what == u"folder")
        QVERIFY(QDir(path).removeRecursively());
    else
        QVERIFY(QFile::remove(path));
    QVERIFY(journal->Flush());
    QVERIFY(!journal->Failing());
    // Both lines are there once and in the order they were added, so the failed attempts neither
    // dropped nor doubled them.
    QCOMPARE(ReadAll(path), u"2025-03-14 09:26:53 событие\n2025-03-14 09:26:53 ещё одно\n"_s.toUtf8());
}

void TestJournal::readOnlyFolderIsToldOnceAndRecovers() {
    auto journal = Make();
    // Only a folder's owner or root may change its mode, and the block below does so with ordinary
    // rights.
    OrdinaryUser::Give(dir_->path());
    QVERIFY(QFile::setPermissions(dir_->path(), QFile::ReadOwner | QFile::ExeOwner));
    {
        // Root writes to a folder whatever its mode bits say, so the refusals below can be seen
        // only with ordinary rights.
        OrdinaryUser user;
        if (user.Failed()) QSKIP("cannot take the rights of an ordinary user");
        for (int i = 0; i < 3; ++i) {
            journal->Add(u"событие %1"_s.arg(i));
            QVERIFY(!journal->Flush());
        }
        QCOMPARE(failures_.size(), 1);
        QVERIFY(!QFileInfo::exists(journal->FilePath()));

        // Writable again: everything that waited goes in, and a later failure is told again.
        QVERIFY(QFile::setPermissions(dir_->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(journal->Flush());
        QCOMPARE(ReadAll(journal->FilePath()).count('\n'), 3);
        // This time the file refuses and the folder stays writable, so the failure comes from
        // another cause than the first.
        QVERIFY(QFile::setPermissions(journal->FilePath(), QFile::ReadOwner));
        journal->Add(u"ещё"_s);
        QVERIFY(!journal->Flush());
    }
    // One message for the three refusals in the folder and one for the file: the successful flush
    // between them made the next failure news again.
    QCOMPARE(failures_.size(), 2);
}

void TestJournal::fullDiskLeavesNoCutLine() {
    auto journal = Make();
    journal->Add(u"до"_s);
    QVERIFY(journal->Flush());
    const QByteArray before = ReadAll(journal->FilePath());
    {
        // Room for a few more bytes, not for the next line.
        FileSizeLimit limit(rlim_t(before.size() + 10));
        journal->Add(u"строка, которой не хватит места на диске"_s);
        QVERIFY(!journal->Flush());
    }
    QCOMPARE(ReadAll(journal->FilePath()), before);
    QCOMPARE(failures_.size(), 1);
    // The limit ended with its block, and the line that did not fit was kept, so no new Add is
    // needed.
    QVERIFY(journal->Flush());
    QVERIFY(ReadAll(journal->FilePath()).endsWith(u"не хватит места на диске\n"_s.toUtf8()));
}

void TestJournal::linesOverTheWaitingBoundAreCountedAsLost() {
    auto journal = Make();
    const QString path = journal->FilePath();
    // A folder in the file's place keeps every line waiting, so the bound on memory is reached.
    QVERIFY(QDir(dir_->path()).mkdir(QFileInfo(path).fileName()));
    const QString text = QString(100, u'x');
    const qint64 lineBytes = EventJournal::FormatLine(At, text).size();
    // Each line is 121 bytes; the division gives how many fit in the bound, and 50 more make sure
    // that some must be dropped.
    const int count = int(EventJournal::MaxWaitingBytes / lineBytes) + 50;
    for (int i = 0; i < count; ++i)
        journal->Add(text);
    QVERIFY(!journal->Flush());
    const qsizetype kept = journal->WaitingLines();
    QVERIFY(kept * lineBytes <= EventJournal::MaxWaitingBytes);

    QVERIFY(QDir(path).removeRecursively());
    QVERIFY(journal->Flush());
    const QList<QByteArray> lines = ReadAll(path).chopped(1).split('\n');
    // The extra line is the journal's own note, which comes first and gives the number lost, count
    // less kept.
    QCOMPARE(lines.size(), kept + 1);
    QVERIFY2(lines[0].contains(QByteArray::number(count - kept) + " записей"), lines[0].constData());
}

void TestJournal::noFolderLosesLinesQuietly() {
    // Braces, since with parentheses this would declare a function. The null path stands for
    // having no folder at all.
    EventJournal journal{QString()};
    QStringList told;
    journal.OnFailure = [&](const QString& why) { told.append(why); };
    journal.Add(u"событие"_s);
    QVERIFY(!journal.Flush());
    QVERIFY(!journal.Flush());
    QCOMPARE(told.size(), 1);
}

QTEST_MAIN(TestJournal)
#include "test_journal.moc"
