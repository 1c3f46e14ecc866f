#include "link/devicestate.h"
#include "platform/cp1251.h"
#include "platform/dialogs.h"
#include "platform/linelistview.h"
#include "platform/linestore.h"
#include "platform/messagebox.h"
#include "platform/nativefile.h"
#include "platform/savefile.h"
#include "results/resultsfile.h"
#include "tests/results/faultfixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray("<unreadable>");
    return file.readAll();
}

bool WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The header in code page 1251, byte by byte, then CR LF.
const QByteArray HeaderFileBytes = QByteArray::fromHex("C2F0E5ECFF2CF1F3F22E202020552CC2") + "\r\n";

} // namespace

class TestResultsFile : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void headerIsExact();
    void loadTakesLinesAsTheyStand_data();
    void loadTakesLinesAsTheyStand();
    void loadSurvivesGarbage_data();
    void loadSurvivesGarbage();
    void loadFailureKeepsNameAndList_data();
    void loadFailureKeepsNameAndList();
    void saveWritesTheListOnly();
    void classifyFile_data();
    void classifyFile();
    void situationDecidesAction_data();
    void situationDecidesAction();
    void lineCutByACrashIsLeftOut_data();
    void lineCutByACrashIsLeftOut();
    void cutLineThatCannotBeMovedIsTold();
    void saveWithoutFileWritesNothing();
    void failedSaveKeepsOldFile_data();
    void failedSaveKeepsOldFile();
    void failuresDuringOpenBoxDoNotStack();
    void onlyARegularFileIsWritten_data();
    void onlyARegularFileIsWritten();
    void recordIsListedOnlyOnceOnDisk_data();
    void recordIsListedOnlyOnceOnDisk();
    void saveLeftoversOfDeadRunsAreRemoved();
    void chooseAsksBeforeReplacingReadings_data();
    void chooseAsksBeforeReplacingReadings();
    void cancelEmptiesNameAndKeepsList();
    void unencodablePathIsRefused();
    void chooseIgnoresSecondClickWhileOpen();
    void stationOwnFilesAreNoResultsFile_data();
    void stationOwnFilesAreNoResultsFile();

private:
    QString Path(const QString& name) const { return dir_->filePath(name); }
    void SetMemo(const QStringList& lines) { memo_->SetLines(lines); }

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<LineListView> memo_;
    std::unique_ptr<ResultsFile> file_;
    QStringList journal_;
    QStringList messages_;
    std::function<void()> onMessage_;
    int dialogCalls_ = 0;
    SaveDialogSpec lastSpec_;
    std::function<std::optional<QString>()> dialogAnswer_;
    QStringList questions_;
    QList<bool> questionAnswers_;
};

void TestResultsFile::init() {
    DevState = DeviceState{};
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    memo_ = std::make_unique<LineListView>();
    journal_.clear();
    // Shown as the window shows them; the journal's lines kept.
    file_ = std::make_unique<ResultsFile>([this](const ResultsNotice& notice) {
        if (!notice.Journal.isEmpty()) journal_.append(notice.Journal);
        ShowResultsNotice(notice);
    });
    file_->SetRecordRetryPause(0);
    messages_.clear();
    onMessage_ = nullptr;
    dialogCalls_ = 0;
    dialogAnswer_ = [] { return std::optional<QString>(); };
    SetMessageHandler([this](const QString& text) {
        messages_.append(text);
        if (onMessage_) onMessage_();
    });
    SetSaveDialogHandler([this](SaveDialogSpec& request) {
        ++dialogCalls_;
        lastSpec_ = request;
        return dialogAnswer_();
    });
    questions_.clear();
    questionAnswers_.clear();
    SetQuestionHandler([this](const QString& text) {
        questions_.append(text);
        return !questionAnswers_.isEmpty() && questionAnswers_.takeFirst();
    });
}

void TestResultsFile::cleanup() {
    SetQuestionHandler({});
    SetMessageHandler({});
    SetSaveDialogHandler({});
    file_.reset();
    memo_.reset();
    dir_.reset();
}

void TestResultsFile::headerIsExact() {
    QCOMPARE(ResultsHeader, QStringLiteral("Время,сут.   U,В"));
    QCOMPARE(ResultsHeader.size(), 16);
    SetMemo({QStringLiteral("old"), QStringLiteral("lines")});
    ResetResultsList(memo_.get());
    QCOMPARE(memo_->Lines(), QStringList{ResultsHeader});
    QCOMPARE(ResultsFileBytes(memo_->Lines()), HeaderFileBytes);
}

void TestResultsFile::loadTakesLinesAsTheyStand_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b"};
    QTest::newRow("LF") << QByteArray("a\nb\n") << QStringList{"a", "b"};
    QTest::newRow("CR") << QByteArray("a\rb\r") << QStringList{"a", "b"};
    QTest::newRow("no final end") << QByteArray("a\r\nb") << QStringList{"a", "b"};
    QTest::newRow("mixed ends and empty lines")
        << QByteArray("a\n\rb\r\n\r\nc\r") << QStringList{"a", "", "b", "", "c"};
    QTest::newRow("one empty line") << QByteArray("\r\n") << QStringList{""};
    QTest::newRow("empty file") << QByteArray() << QStringList{};
    QTest::newRow("code page 1251") << HeaderFileBytes + "0,04166667 3,142\r\n"
                                    << QStringList{ResultsHeader, "0,04166667 3,142"};
    QTest::newRow("no header, other text kept")
        << QByteArray("  free text  \r\n\t1 2 3") << QStringList{"  free text  ", "\t1 2 3"};
}

void TestResultsFile::loadTakesLinesAsTheyStand() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    DevState.Files.SelfRezFileName = Path("results.txt");
    QVERIFY(WriteBytes(DevState.Files.SelfRezFileName, bytes));
    file_->Load(memo_.get());
    QCOMPARE(memo_->Lines(), lines);
    QVERIFY(messages_.isEmpty());
}

void TestResultsFile::loadSurvivesGarbage_data() {
    QTest::addColumn<QByteArray>("bytes");
    QByteArray everyByte;
    for (int round = 0; round < 64; ++round)
        for (int b = 0; b < 256; ++b)
            everyByte.append(char((b * 37 + round) & 0xFF));
    QTest::newRow("every byte value") << everyByte;
    QTest::newRow("NUL bytes") << QByteArray(4096, '\0');
    QTest::newRow("NUL inside lines") << QByteArray("1,0\0 2,0\r\n\0\0\r\n", 14);
    QTest::newRow("longest line taken") << QByteArray(ResultsLineMaxChars, 'x') + "\n1 2";
}

void TestResultsFile::loadSurvivesGarbage() {
    QFETCH(QByteArray, bytes);
    DevState.Files.SelfRezFileName = Path("garbage.txt");
    QVERIFY(WriteBytes(DevState.Files.SelfRezFileName, bytes));
    file_->Load(memo_.get());
    QVERIFY(messages_.isEmpty());
    QCOMPARE(memo_->Lines(), ResultsFileLines(bytes));
    // What was loaded can be saved again.
    file_->Save(memo_.get());
    QVERIFY(messages_.isEmpty());
}

void TestResultsFile::loadFailureKeepsNameAndList_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("nameKept");
    QTest::newRow("missing file") << "missing" << true;
    QTest::newRow("a folder") << "folder" << false;
    QTest::newRow("a pipe") << "fifo" << false;
    QTest::newRow("50 MB") << "huge" << false;
    QTest::newRow("one byte over the size limit") << "over" << false;
    QTest::newRow("a line over the length limit") << "longline" << false;
}

// The list stays as it was; the name of a file that is not there stays so that the next save creates
// it, while the name of anything there that could not be loaded whole goes, so that no record
// overwrites it.
void TestResultsFile::loadFailureKeepsNameAndList() {
    QFETCH(QString, kind);
    QFETCH(bool, nameKept);
    const QString name = Path("results.txt");
    if (kind == "folder") {
        QVERIFY(QDir().mkdir(name));
    } else if (kind == "fifo") {
        if (!SystemHasFifos()) QSKIP("no FIFOs in this system's files");
        // Opening a pipe for reading would wait for a writer for ever.
        QVERIFY(MakeFifo(name));
    } else if (kind == "huge" || kind == "over") {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(kind == "huge" ? 50 * 1024 * 1024 : ResultsFileMaxBytes + 1)); // sparse
    } else if (kind == "longline") {
        QVERIFY(WriteBytes(name, HeaderFileBytes + QByteArray(ResultsLineMaxChars + 1, '7') + "\r\n"));
    }
    const QByteArray before = kind == "longline" ? ReadBytes(name) : QByteArray();
    DevState.Files.SelfRezFileName = name;
    const QStringList lines{ResultsHeader, "1,00000000 3,000"};
    SetMemo(lines);

    QElapsedTimer elapsed;
    elapsed.start();
    file_->Load(memo_.get());
    QVERIFY(elapsed.elapsed() < 1000);

    QCOMPARE(messages_, QStringList{ResultsLoadFailedMessage});
    QCOMPARE(DevState.Files.SelfRezFileName, nameKept ? name : QString());
    QCOMPARE(memo_->Lines(), lines);
    if (kind == "longline") QCOMPARE(ReadBytes(name), before);
}

void TestResultsFile::saveWritesTheListOnly() {
    DevState.Files.SelfRezFileName = Path("results.txt");
    SetMemo({ResultsHeader, "0,00000000 0,000", "10,00000000 3,142", ""});
    file_->Save(memo_.get());
    QVERIFY(messages_.isEmpty());
    QCOMPARE(ReadBytes(DevState.Files.SelfRezFileName),
             HeaderFileBytes + "0,00000000 0,000\r\n10,00000000 3,142\r\n\r\n");
    // Nothing is left beside it.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"results.txt"});
}

// What the file is now against what the station last wrote, from what it remembers, the list and a look
// at the disk alone.
void TestResultsFile::classifyFile_data() {
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<bool>("continues");
    QTest::addColumn<bool>("known");
    QTest::addColumn<QString>("found");
    QTest::addColumn<QStringList>("file");
    QTest::addColumn<FileSituation>("situation");
    const QString h = ResultsHeader;
    const QString r1 = "0,00100000 1,000";
    const QString r2 = "0,00200000 2,000";
    using S = FileSituation;
    QTest::newRow("as left, the list grown")
        << QStringList{h, r1} << true << true << "as left" << QStringList{} << S::Unchanged;
    QTest::newRow("as left, the list started anew")
        << QStringList{h} << false << true << "as left" << QStringList{} << S::ListStartedAnew;
    QTest::newRow("gone, with readings of the station")
        << QStringList{h, r1} << true << true << "missing" << QStringList{} << S::Removed;
    QTest::newRow("gone, never known")
        << QStringList{h, r1} << true << false << "missing" << QStringList{} << S::Missing;
    QTest::newRow("gone, the list without readings")
        << QStringList{h} << true << true << "missing" << QStringList{} << S::Missing;
    QTest::newRow("gone after a start")
        << QStringList{h, r1} << false << true << "missing" << QStringList{} << S::Missing;
    QTest::newRow("not readable") << QStringList{h, r1} << true << true << "unreadable" << QStringList{}
                                  << S::Unreadable;
    QTest::newRow("changed after a start, with readings")
        << QStringList{h} << false << true << "read" << QStringList{h, "9,00000000 9,000"}
        << S::ChangedAfterStart;
    QTest::newRow("changed after a start, no readings")
        << QStringList{h} << false << true << "read" << QStringList{h, ""} << S::ListStartedAnew;
    QTest::newRow("lines added at the end")
        << QStringList{h, r1} << true << true << "read" << QStringList{h, r1, "note"} << S::LinesAdded;
    QTest::newRow("lines of another program between the station's")
        << QStringList{h, r1, r2} << true << true << "read" << QStringList{h, "note", r1, r2}
        << S::LinesAdded;
    QTest::newRow("the same lines") << QStringList{h, r1} << true << true << "read" << QStringList{h, r1}
                                    << S::NothingLost;
    QTest::newRow("the header changed, no readings in the list")
        << QStringList{h} << true << true << "read" << QStringList{"other"} << S::NothingLost;
    QTest::newRow("a reading cut") << QStringList{h, r1, r2} << true << true << "read"
                                   << QStringList{h, r1, "0,002"} << S::ReadingsLost;
    QTest::newRow("emptied") << QStringList{h, r1} << true << true << "read" << QStringList{}
                             << S::ReadingsLost;
}

void TestResultsFile::classifyFile() {
    QFETCH(QStringList, list);
    QFETCH(bool, continues);
    QFETCH(bool, known);
    QFETCH(QString, found);
    QFETCH(QStringList, file);
    QFETCH(FileSituation, situation);
    const QString path = Path("results.txt");
    LineStore listed;
    listed.SetLines(list);
    ResultsDiskState last;
    last.Path = path;
    last.Known = known;
    // A list that does not continue the file: another revision than the one written.
    last.Revision = continues ? listed.Revision() : listed.Revision() + 1;
    last.Lines = listed.Count();
    LineStore onDisk;
    onDisk.SetLines(file);
    FileLook look;
    look.AsLeft = found == "as left";
    look.What = found == "missing"      ? FileLook::Found::Missing
                : found == "unreadable" ? FileLook::Found::Unreadable
                                        : FileLook::Found::Read;
    if (look.What == FileLook::Found::Read) look.Lines = &onDisk;
    QCOMPARE(ClassifyFile(last, path, listed, look), situation);
    // The file at another name is not the one remembered.
    if (continues && !look.AsLeft && look.What == FileLook::Found::Read)
        QCOMPARE(ClassifyFile(last, Path("other.txt"), listed, look), CountReadings(onDisk) > 0
                                                                          ? FileSituation::ChangedAfterStart
                                                                          : FileSituation::ListStartedAnew);
}

// A record's line is appended to the file while the file is exactly what the station last saved (the
// same file, untouched since). Whatever another program did meanwhile is kept: lines it added stay and the
// list takes them; a file that lost readings of the station is left as it stands and the station's own
// list goes to a file beside it; a file replaced after a start is kept beside before the new list replaces
// it. Each row stages a situation on the disk and states its action, which the station's table and the
// record's outcome must both show.
void TestResultsFile::situationDecidesAction_data() {
    QTest::addColumn<QString>("between");
    QTest::addColumn<FileSituation>("situation");
    // How the record is written ("append", "whole" or "wait"), the kind of the copy kept beside (none
    // when empty), whether the operator and the journal are told, whether the list takes the file's lines.
    QTest::addColumn<QString>("write");
    QTest::addColumn<QString>("keep");
    QTest::addColumn<bool>("told");
    QTest::addColumn<bool>("takes");
    using S = FileSituation;
    QTest::newRow("nothing") << "nothing" << S::Unchanged << "append"
                             << "" << false << false;
    QTest::newRow("another program appends") << "grown" << S::LinesAdded << "append"
                                             << "" << true << true;
    QTest::newRow("another program cuts it") << "cut" << S::ReadingsLost << "append"
                                             << "station" << true << true;
    QTest::newRow("replaced by a file of the same lines") << "replaced" << S::NothingLost << "append"
                                                          << "" << false << true;
    QTest::newRow("the list reset") << "reset" << S::ListStartedAnew << "whole"
                                    << "" << false << false;
    QTest::newRow("another list saved to it") << "other" << S::ListStartedAnew << "whole"
                                              << "" << false << false;
    QTest::newRow("removed by another program") << "removed" << S::Removed << "whole"
                                                << "" << true << false;
    QTest::newRow("removed after a start") << "removed after reset" << S::Missing << "whole"
                                           << "" << false << false;
    QTest::newRow("rewritten after a start") << "rewritten after reset" << S::ChangedAfterStart << "whole"
                                             << "before-start" << true << false;
    QTest::newRow("grown past the size limit") << "huge" << S::Unreadable << "wait"
                                               << "" << false << false;
}

void TestResultsFile::situationDecidesAction() {
    QFETCH(QString, between);
    QFETCH(FileSituation, situation);
    QFETCH(QString, write);
    QFETCH(QString, keep);
    QFETCH(bool, told);
    QFETCH(bool, takes);
    const FileAction& action = ActionFor(situation);
    // The station holds its file open (the lock): where that keeps a removed file's name, nothing is gone.
    if (between.startsWith("removed") && !SystemFreesNamesOfOpenFiles())
        QSKIP("a removed file keeps its name while the station holds it open on this system");
    const FileAction::Write writes = write == "append"  ? FileAction::Write::Append
                                     : write == "whole" ? FileAction::Write::Whole
                                                        : FileAction::Write::Wait;
    QCOMPARE(action.Then, writes);
    QCOMPARE(QString::fromLatin1(action.SideKind), keep);
    QCOMPARE(action.KeepBeside == FileAction::Keep::Nothing, keep.isEmpty());
    QCOMPARE(action.Told, told);
    QCOMPARE(action.TakeFileLines, takes);

    const QString name = Path("results.txt");
    DevState.Files.SelfRezFileName = name;
    SetMemo({ResultsHeader});
    QVERIFY(file_->Save(memo_.get()));
    QVERIFY(file_->StoreRecordLine(memo_.get(), "0,00100000 1,000"));
    // Which file it is (device and inode on Linux, volume and file index on Windows): a file replaced is
    // another.
    const auto inode = [&] {
        const std::optional<FileStamp> stamp = StampOfPath(name);
        return stamp ? std::pair(stamp->Device, stamp->Index) : std::pair<quint64, quint64>();
    };
    const QByteArray before = ReadBytes(name);
    if (between == "grown") {
        QFile file(name);
        QVERIFY(file.open(QIODevice::Append));
        file.write("note\r\n");
    } else if (between == "cut") {
        QVERIFY(QFile::resize(name, before.size() - 3));
    } else if (between == "replaced") {
        QVERIFY(QFile::rename(name, Path("old.txt")));
        QVERIFY(WriteBytes(name, before));
    } else if (between.endsWith("reset")) {
        ResetResultsList(memo_.get());
    } else if (between == "other") {
        LineListView other;
        other.SetLines({ResultsHeader, "5,00000000 5,000"});
        QVERIFY(file_->Save(&other));
    } else if (between == "huge") {
        QVERIFY(QFile::resize(name, ResultsFileMaxBytes + 1)); // sparse
    }
    if (between.startsWith("removed")) QVERIFY(QFile::remove(name));
    if (between.startsWith("rewritten")) QVERIFY(WriteBytes(name, HeaderFileBytes + "19,00000000 9,000\r\n"));
    const QByteArray edited = QFile::exists(name) ? ReadBytes(name) : QByteArray();
    const QStringList listBefore = memo_->Lines();
    const QByteArray listBytes = memo_->Store().FileBytes();
    const auto at = inode();

    const QString record = "0,00200000 2,000";
    const bool stored = file_->StoreRecordLine(memo_.get(), record);
    QCoreApplication::processEvents();

    QCOMPARE(stored, write != "wait");
    if (!stored) {
        QCOMPARE(memo_->Lines(), listBefore);
        QCOMPARE(QFileInfo(name).size(), ResultsFileMaxBytes + 1);
        QCOMPARE(messages_, QStringList{ResultsSaveFailedMessage});
        return;
    }
    // The file ends as the list, byte for byte; appended to when the action is to append.
    QCOMPARE(ReadBytes(name), memo_->Store().FileBytes());
    QCOMPARE(ReadBytes(name), ResultsFileBytes(memo_->Lines()));
    QCOMPARE(inode() == at, write == "append");
    if (write == "append") QVERIFY(ReadBytes(name).startsWith(edited));
    QCOMPARE(memo_->Lines(), (takes ? ResultsFileLines(edited) : listBefore) + QStringList{record});

    const QStringList beside = QDir(dir_->path()).entryList({"results.*-*.txt"});
    QCOMPARE(beside.size(), keep.isEmpty() ? 0 : 1);
    if (!beside.isEmpty()) {
        QVERIFY(beside.front().startsWith(QStringLiteral("results.%1-").arg(keep)));
        // The file as another program left it, or the station's readings that it lost.
        QCOMPARE(ReadBytes(Path(beside.front())), keep == "before-start" ? edited : listBytes);
    }
    // The operator and the journal hear of it once; the message names the file beside.
    QCOMPARE(messages_.size(), told ? 1 : 0);
    QCOMPARE(journal_.size(), told ? 1 : 0);
    if (told) {
        QVERIFY(messages_.front().startsWith(QStringLiteral("  ")));
        QVERIFY(journal_.front().contains(QDir::toNativeSeparators(name)));
        if (!beside.isEmpty()) QVERIFY(messages_.front().contains(beside.front()));
    }
    // Another program's lines are told once for a file.
    if (situation == FileSituation::LinesAdded) {
        QFile file(name);
        QVERIFY(file.open(QIODevice::Append));
        file.write("more\r\n");
        file.close();
        QVERIFY(file_->StoreRecordLine(memo_.get(), "0,00300000 3,000"));
        QCoreApplication::processEvents();
        QCOMPARE(messages_.size(), 1);
        QCOMPARE(memo_->Lines().mid(listBefore.size() + 2), (QStringList{"more", "0,00300000 3,000"}));
    }
}

// A crash in the middle of an append leaves the last line without its end; that record was never
// acknowledged, so the instrument still holds it. A line cut short is no reading: its bytes go to a file
// beside the results file and the file is cut back to its whole lines; the record, sent again, is
// appended whole. A whole reading without its end (an editor may save a file so) stays.
void TestResultsFile::lineCutByACrashIsLeftOut_data() {
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<bool>("cut");
    QTest::newRow("a line cut short") << QByteArray("0,0020000") << true;
    QTest::newRow("a reading cut in its volts") << QByteArray("0,00200000 2,00") << true;
    QTest::newRow("a whole reading without its CR LF") << QByteArray("0,00200000 2,000") << false;
    QTest::newRow("cut between CR and LF") << QByteArray("0,00200000 2,000\r") << false;
    QTest::newRow("whole") << QByteArray("0,00200000 2,000\r\n") << false;
}

void TestResultsFile::lineCutByACrashIsLeftOut() {
    QFETCH(QByteArray, tail);
    QFETCH(bool, cut);
    const QString name = Path("results.txt");
    const QByteArray whole = HeaderFileBytes + "0,00100000 1,000\r\n";
    QVERIFY(WriteBytes(name, whole + tail));
    DevState.Files.SelfRezFileName = name;
    file_->Load(memo_.get());
    QCoreApplication::processEvents();
    QVERIFY(messages_.isEmpty());
    const QStringList beside = QDir(dir_->path()).entryList({"results.cut-*.txt"});
    if (cut) {
        QCOMPARE(memo_->Lines(), (QStringList{ResultsHeader, "0,00100000 1,000"}));
        QCOMPARE(ReadBytes(name), whole);
        QCOMPARE(DevState.Link.LastStoredLine, QStringLiteral("0,00100000 1,000"));
        QCOMPARE(beside.size(), 1);
        QCOMPARE(ReadBytes(Path(beside.front())), tail);
        QCOMPARE(journal_.size(), 1);
        QVERIFY(journal_.front().contains(beside.front()));
        QVERIFY(file_->StoreRecordLine(memo_.get(), "0,00200000 2,000"));
    } else {
        QVERIFY(beside.isEmpty());
        QVERIFY(journal_.isEmpty());
        QCOMPARE(memo_->Count(), 3);
        QCOMPARE(DevState.Link.LastStoredLine, QStringLiteral("0,00200000 2,000"));
        QCOMPARE(ReadBytes(name), whole + tail);
        QVERIFY(file_->StoreRecordLine(memo_.get(), "0,00300000 3,000"));
        QCOMPARE(ReadBytes(name), whole + "0,00200000 2,000\r\n0,00300000 3,000\r\n");
    }
    QCOMPARE(ReadBytes(name), memo_->Store().FileBytes());

    // A file not written by the station (no header, or lines ending otherwise) keeps its last line.
    QVERIFY(WriteBytes(name, "a\nb"));
    file_->Load(memo_.get());
    QCOMPARE(memo_->Lines(), (QStringList{"a", "b"}));
    QCOMPARE(ReadBytes(name), QByteArray("a\nb"));
}

// A full disk: the cut line's bytes cannot go to a file of their own. They stay where they are, nothing
// else is written, and the operator and the journal are told once.
void TestResultsFile::cutLineThatCannotBeMovedIsTold() {
    if (!FileSizeLimit::Available()) QSKIP("no file size limit on this system");
    const QString name = Path("results.txt");
    const QByteArray bytes = HeaderFileBytes + "0,00100000 1,000\r\n0,0020000";
    QVERIFY(WriteBytes(name, bytes));
    DevState.Files.SelfRezFileName = name;
    {
        const FileSizeLimit full(4);
        file_->Load(memo_.get());
    }
    QCoreApplication::processEvents();
    QCOMPARE(ReadBytes(name), bytes);
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files), QStringList{"results.txt"});
    QCOMPARE(messages_.size(), 1);
    QVERIFY(messages_.front().startsWith(QStringLiteral("  ")));
    QCOMPARE(journal_.size(), 1);
    QVERIFY(journal_.front().contains(QDir::toNativeSeparators(name)));
    QCOMPARE(memo_->Count(), 3);
}

void TestResultsFile::saveWithoutFileWritesNothing() {
    SetMemo({ResultsHeader, "1 2"});
    const QString startDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir_->path()));
    file_->Save(memo_.get());
    QDir::setCurrent(startDir);
    QVERIFY(messages_.isEmpty());
    QVERIFY(QDir(dir_->path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

void TestResultsFile::failedSaveKeepsOldFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("disk full (file size limit)") << "limit";
    QTest::newRow("read-only file") << "readonly";
    QTest::newRow("folder replaced by a file") << "notdir";
    QTest::newRow("name is a folder") << "isdir";
}

// A save that cannot be completed leaves whatever stood at the name as it was, keeps the list and the
// name, and the next save (once the cause is gone) writes the whole list.
void TestResultsFile::failedSaveKeepsOldFile() {
    QFETCH(QString, kind);
    const QByteArray old = HeaderFileBytes + "0,5 1,000\r\n";
    QString name = Path("results.txt");
    std::unique_ptr<FileSizeLimit> limit;
    if (kind == "limit") {
        if (!FileSizeLimit::Available()) QSKIP("no file size limit for a process on this system");
        QVERIFY(WriteBytes(name, old));
        limit = std::make_unique<FileSizeLimit>(old.size() + 16);
    } else if (kind == "readonly") {
        QVERIFY(WriteBytes(name, old));
        QVERIFY(QFile::setPermissions(name, QFile::ReadOwner));
    } else if (kind == "notdir") {
        // The folder of the chosen file was removed and a file of its name took its place.
        QVERIFY(WriteBytes(Path("data"), old));
        name = Path("data/results.txt");
    } else if (kind == "isdir") {
        QVERIFY(QDir().mkdir(name));
    }

    DevState.Files.SelfRezFileName = name;
    QStringList lines{ResultsHeader};
    for (int i = 0; i < 200; ++i)
        lines.append(QStringLiteral("%1,00000000 3,142").arg(i));
    SetMemo(lines);
    file_->Save(memo_.get());

    QCOMPARE(messages_, QStringList{ResultsSaveFailedMessage});
    QCOMPARE(DevState.Files.SelfRezFileName, name);
    QCOMPARE(memo_->Lines(), lines);
    if (kind == "limit" || kind == "readonly")
        QCOMPARE(ReadBytes(name), old);
    else if (kind == "notdir")
        QCOMPARE(ReadBytes(Path("data")), old);
    else
        QVERIFY(QFileInfo(name).isDir());
    // No temporary file is left behind.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);

    limit.reset();
    if (kind == "readonly") QVERIFY(QFile::setPermissions(name, QFile::ReadOwner | QFile::WriteOwner));
    if (kind == "notdir") {
        QVERIFY(QFile::remove(Path("data")));
        QVERIFY(QDir().mkdir(Path("data")));
    } else if (kind == "isdir") {
        QVERIFY(QDir().rmdir(name));
    }
    file_->Save(memo_.get());
    QCOMPARE(messages_.size(), 1);
    QCOMPARE(ReadBytes(name), ResultsFileBytes(lines));
}

// While the failure box is open, records keep arriving and are saved again; none of them opens a
// second box, and once the box is closed the next failure is told again.
void TestResultsFile::failuresDuringOpenBoxDoNotStack() {
    QVERIFY(WriteBytes(Path("data"), "in the way"));
    DevState.Files.SelfRezFileName = Path("data/results.txt");
    SetMemo({ResultsHeader});

    int recordsWhileOpen = 0;
    QTimer records;
    records.setInterval(5);
    connect(&records, &QTimer::timeout, this, [&] {
        memo_->Add(QStringLiteral("%1,00000000 1,000").arg(++recordsWhileOpen));
        file_->Save(memo_.get());
    });
    onMessage_ = [&] {
        // Stands in for the modal box's own event loop.
        onMessage_ = nullptr;
        records.start();
        QTest::qWait(100);
        records.stop();
    };
    file_->Save(memo_.get());
    QVERIFY(recordsWhileOpen >= 3);
    QCOMPARE(messages_.size(), 1);
    QCOMPARE(memo_->Count(), 1 + recordsWhileOpen);

    file_->Save(memo_.get());
    QCOMPARE(messages_.size(), 2);

    QVERIFY(QFile::remove(Path("data")));
    QVERIFY(QDir().mkdir(Path("data")));
    file_->Save(memo_.get());
    QCOMPARE(messages_.size(), 2);
    QCOMPARE(ResultsFileLines(ReadBytes(DevState.Files.SelfRezFileName)), memo_->Lines());
}

void TestResultsFile::onlyARegularFileIsWritten_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("fromLoad");
    QTest::newRow("swapped for a link during the test") << "link" << false;
    QTest::newRow("swapped for a pipe during the test") << "fifo" << false;
    QTest::newRow("a link from the start") << "link" << true;
}

// The station writes only the regular file it created or loaded: a link is not followed to what it
// names, a pipe is not replaced by a file. The save fails, is told, and nothing is written.
void TestResultsFile::onlyARegularFileIsWritten() {
    QFETCH(QString, kind);
    QFETCH(bool, fromLoad);
    if (kind == "link" && !SystemHasSymlinks()) QSKIP("an ordinary program makes no symbolic links here");
    if (kind == "fifo" && !SystemHasFifos()) QSKIP("no FIFOs in this system's files");
    const QString name = Path("results.txt");
    const QString target = Path("elsewhere.txt");
    QVERIFY(WriteBytes(target, "someone else's\r\n"));
    DevState.Files.SelfRezFileName = name;
    SetMemo({ResultsHeader});
    if (!fromLoad) {
        QVERIFY(file_->Save(memo_.get()));
        QVERIFY(file_->StoreRecordLine(memo_.get(), "0,00100000 1,000"));
        QVERIFY(QFile::remove(name));
    }
    if (kind == "link")
        QVERIFY(MakeSymlink(target, name));
    else
        QVERIFY(MakeFifo(name));
    if (fromLoad) {
        file_->Load(memo_.get());
        QCOMPARE(messages_, QStringList{ResultsLoadFailedMessage});
        QVERIFY(DevState.Files.SelfRezFileName.isEmpty());
        DevState.Files.SelfRezFileName = name;
        messages_.clear();
    }
    QVERIFY(!file_->StoreRecordLine(memo_.get(), "0,00200000 2,000"));
    QVERIFY(!file_->Save(memo_.get()));
    QCoreApplication::processEvents();
    QCOMPARE(messages_, (QStringList{ResultsSaveFailedMessage, ResultsSaveFailedMessage}));
    QCOMPARE(ReadBytes(target), QByteArray("someone else's\r\n"));
    const QFileInfo info(name);
    QCOMPARE(info.isSymLink(), kind == "link");
    if (kind == "fifo") QVERIFY(!info.isFile());
}

void TestResultsFile::recordIsListedOnlyOnceOnDisk_data() {
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("message");
    QTest::newRow("no file chosen") << "nofile" << ResultsNoFileMessage;
    QTest::newRow("folder replaced by a file") << "notdir" << ResultsSaveFailedMessage;
}

// A record that cannot reach the disk leaves the list and the file as they were and says why; the
// operator hears of it once however often the instrument sends it again, and once the cause is gone
// the record is listed and saved once.
void TestResultsFile::recordIsListedOnlyOnceOnDisk() {
    QFETCH(QString, cause);
    QFETCH(QString, message);
    const QString name = Path("data/results.txt");
    if (cause == "notdir") {
        QVERIFY(WriteBytes(Path("data"), "in the way"));
        DevState.Files.SelfRezFileName = name;
    }
    const QStringList lines{ResultsHeader, "1,00000000 3,000"};
    SetMemo(lines);
    for (int retry = 0; retry < 3; ++retry) {
        QVERIFY(!file_->StoreRecordLine(memo_.get(), "2,00000000 2,900"));
        QCOMPARE(memo_->Lines(), lines);
    }
    // The message waits for the record path to end: the link is answered while it is on screen.
    QVERIFY(messages_.isEmpty());
    QCoreApplication::processEvents();
    QCOMPARE(messages_, QStringList{message});
    QCOMPARE(DevState.Link.RecordWaitReason, cause == "nofile" ? RecordWait::NoFile : RecordWait::SaveFailed);

    if (cause == "notdir") QVERIFY(QFile::remove(Path("data")));
    QVERIFY(QDir().mkdir(Path("data")));
    DevState.Files.SelfRezFileName = name;
    QVERIFY(file_->StoreRecordLine(memo_.get(), "2,00000000 2,900"));
    const QStringList stored = lines + QStringList{"2,00000000 2,900"};
    QCOMPARE(memo_->Lines(), stored);
    QCOMPARE(ReadBytes(name), ResultsFileBytes(stored));
    QCOMPARE(DevState.Link.RecordWaitReason, RecordWait::None);
    QCOMPARE(QDir(Path("data")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);

    // A new episode is told again.
    if (!SystemRemovesFoldersOfOpenFiles())
        QSKIP("the folder of the file the station holds open cannot be removed on this system");
    QVERIFY(QDir(Path("data")).removeRecursively());
    QVERIFY(!file_->StoreRecordLine(memo_.get(), "3,00000000 2,800"));
    QCoreApplication::processEvents();
    QCOMPARE(messages_.size(), 2);

    // A list left empty by a missing file gets its header before the first record.
    QVERIFY(QDir().mkdir(Path("data")));
    memo_->Clear();
    QVERIFY(file_->StoreRecordLine(memo_.get(), "3,00000000 2,800"));
    QCOMPARE(ReadBytes(name), HeaderFileBytes + "3,00000000 2,800\r\n");
}

// Temporaries of saves cut short by a kill go at the next load or save, but only those this user's
// stations left and whose process is gone: anything else that looks alike stays.
void TestResultsFile::saveLeftoversOfDeadRunsAreRemoved() {
    const QString name = Path("results.txt");
    QVERIFY(WriteBytes(name, HeaderFileBytes));
    const QString dead = SaveTemporaryName(name, 2147483000);
    const QString own = SaveTemporaryName(name, QCoreApplication::applicationPid());
    const qint64 otherProcess = AnotherLiveProcess();
    const QString alive = SaveTemporaryName(name, otherProcess);
    const QString other = name + ".kvr7-save-12ab";
    // (Where no other running process is known, there is no such leftover to keep.)
    QStringList leftovers{dead, own, other};
    if (otherProcess != 0) leftovers << alive;
    for (const QString& leftover : leftovers)
        QVERIFY(WriteBytes(leftover, "half a save"));
    QVERIFY(QDir().mkdir(SaveTemporaryName(name, 2147483001)));

    DevState.Files.SelfRezFileName = name;
    file_->Load(memo_.get());
    QVERIFY(!QFile::exists(dead));
    QVERIFY(!QFile::exists(own));
    QCOMPARE(QFile::exists(alive), otherProcess != 0);
    QVERIFY(QFile::exists(other));
    QVERIFY(QFileInfo(SaveTemporaryName(name, 2147483001)).isDir());

    // A record appended to the file as saved makes no temporary; one that replaces the whole file (here
    // after a reset of the list) clears what a kill left beside it.
    QVERIFY(WriteBytes(dead, "half a save"));
    QVERIFY(file_->StoreRecordLine(memo_.get(), "1,00000000 3,000"));
    QCOMPARE(ReadBytes(name), HeaderFileBytes + "1,00000000 3,000\r\n");
    ResetResultsList(memo_.get());
    QVERIFY(file_->StoreRecordLine(memo_.get(), "2,00000000 2,900"));
    QVERIFY(!QFile::exists(dead));
    QCOMPARE(ReadBytes(name), HeaderFileBytes + "2,00000000 2,900\r\n");
}

void TestResultsFile::chooseAsksBeforeReplacingReadings_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<int>("readings");
    const QByteArray two = HeaderFileBytes + "1,00000000 3,000\r\n2,00000000 2,900\r\n";
    QTest::newRow("readings, replaced") << two << QList<bool>{true} << 2;
    QTest::newRow("readings, declined") << two << QList<bool>{false} << 2;
    QTest::newRow("header only") << HeaderFileBytes << QList<bool>{} << 0;
    QTest::newRow("empty") << QByteArray() << QList<bool>{} << 0;
    QTest::newRow("other text") << QByteArray("notes\r\n") << QList<bool>{true} << 1;
}

// A file that holds readings is emptied only when the operator says so; a no returns to the dialog,
// where another file can be chosen.
void TestResultsFile::chooseAsksBeforeReplacingReadings() {
    QFETCH(QByteArray, content);
    QFETCH(QList<bool>, answers);
    QFETCH(int, readings);
    const QString name = Path("earlier.txt");
    const QString fresh = Path("fresh.txt");
    QVERIFY(WriteBytes(name, content));
    SetMemo({ResultsHeader, "5,00000000 1,000"});
    questionAnswers_ = answers;
    const bool declined = !answers.isEmpty() && !answers.front();
    dialogAnswer_ = [&] { return std::optional<QString>(dialogCalls_ == 1 ? name : fresh); };

    file_->Choose(nullptr, memo_.get());

    QCOMPARE(lastSpec_.Title, QStringLiteral("Выбор файла для сохранения результатов"));
    QCOMPARE(lastSpec_.Filter, QStringLiteral("Текстовые (*.txt)|*.txt"));
    QCOMPARE(lastSpec_.DefaultExt, QStringLiteral("txt"));
    QCOMPARE(questions_.size(), answers.size());
    if (!questions_.isEmpty()) QCOMPARE(questions_.front(), ReplaceResultsQuestion(name, readings));
    QVERIFY(questions_.isEmpty() || questions_.front().contains(QStringLiteral("(%1)").arg(readings)));
    QCOMPARE(dialogCalls_, declined ? 2 : 1);
    const QString taken = declined ? fresh : name;
    QCOMPARE(DevState.Files.SelfRezFileName, taken);
    QVERIFY(DevState.Files.FileArmed);
    QCOMPARE(memo_->Lines(), QStringList{ResultsHeader});
    QCOMPARE(ReadBytes(taken), HeaderFileBytes);
    if (declined) QCOMPARE(ReadBytes(name), content);
    QVERIFY(messages_.isEmpty());
}

void TestResultsFile::cancelEmptiesNameAndKeepsList() {
    const QStringList lines{ResultsHeader, "1,00000000 3,000"};
    for (const bool armed : {false, true}) {
        DevState.Files.SelfRezFileName = Path("chosen.txt");
        DevState.Files.FileArmed = armed;
        SetMemo(lines);
        file_->Choose(nullptr, memo_.get());
        QVERIFY(DevState.Files.SelfRezFileName.isEmpty());
        QCOMPARE(DevState.Files.FileArmed, armed);
        QCOMPARE(memo_->Lines(), lines);
    }
    QVERIFY(!QFile::exists(Path("chosen.txt")));
    QVERIFY(messages_.isEmpty());
}

void TestResultsFile::unencodablePathIsRefused() {
    const QString before = Path("before.txt");
    const QString chosen = Path(QStringLiteral("试验 \U0001F600.txt"));
    QVERIFY(!Cp1251CanEncode(chosen));
    DevState.Files.SelfRezFileName = before;
    DevState.Files.FileArmed = false;
    const QStringList lines{ResultsHeader, "1,00000000 3,000"};
    SetMemo(lines);
    dialogAnswer_ = [chosen] { return std::optional<QString>(chosen); };

    file_->Choose(nullptr, memo_.get());

    QCOMPARE(messages_, QStringList{ResultsPathUnencodableMessage});
    QVERIFY(ResultsPathUnencodableMessage.startsWith(QStringLiteral("  ")));
    QVERIFY(ResultsPathUnencodableMessage.at(2) != u' ');
    QCOMPARE(DevState.Files.SelfRezFileName, before);
    QVERIFY(!DevState.Files.FileArmed);
    QCOMPARE(memo_->Lines(), lines);
    QVERIFY(!QFile::exists(chosen));
}

void TestResultsFile::chooseIgnoresSecondClickWhileOpen() {
    const QString name = Path("chosen.txt");
    dialogAnswer_ = [this, name] {
        // A click that the dialog's event loop delivers to the button again.
        file_->Choose(nullptr, memo_.get());
        return std::optional<QString>(name);
    };
    file_->Choose(nullptr, memo_.get());
    QCOMPARE(dialogCalls_, 1);
    QCOMPARE(DevState.Files.SelfRezFileName, name);
    QCOMPARE(ReadBytes(name), HeaderFileBytes);

    // The guard is released: the next click opens the dialog again.
    dialogAnswer_ = [] { return std::optional<QString>(); };
    file_->Choose(nullptr, memo_.get());
    QCOMPARE(dialogCalls_, 2);
}

QTEST_MAIN(TestResultsFile)
// The station rewrites its own files whole (settings, state file): one of them taken as the results file,
// by its name or through a link or another path, would lose every acknowledged reading at its next write.
// It is refused at load (the name dropped, the file untouched) and in the dialog (back to the choice).
void TestResultsFile::stationOwnFilesAreNoResultsFile_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("refused");
    QTest::newRow("by name") << "name" << true;
    QTest::newRow("by name in other case") << "case" << true;
    QTest::newRow("through another path") << "dotdot" << true;
    QTest::newRow("through a link to it") << "link" << true;
    QTest::newRow("through a linked folder") << "folderlink" << true;
    QTest::newRow("another file beside it") << "other" << false;
}

void TestResultsFile::stationOwnFilesAreNoResultsFile() {
    QFETCH(QString, how);
    QFETCH(bool, refused);
    const QString work = Path("work");
    QVERIFY(QDir().mkpath(work + "/sub"));
    const QString settings = work + "/Settings.bin";
    const QByteArray settingsBytes = "127.0.0.1\r\n3000\r\n";
    QVERIFY(WriteBytes(settings, settingsBytes));
    file_->SetStationOwnFiles({settings, work + "/kvr7-state.json"});

    QString named;
    if (how == "name") {
        named = settings;
    } else if (how == "case") {
        named = work + "/settings.BIN";
    } else if (how == "dotdot") {
        named = work + "/sub/../Settings.bin";
    } else if (how == "link" || how == "folderlink") {
        if (!SystemHasSymlinks()) QSKIP("no symbolic links here");
        named = how == "link" ? Path("results.txt") : Path("linked") + "/Settings.bin";
        QVERIFY(MakeSymlink(how == "link" ? settings : work, how == "link" ? named : Path("linked")));
    } else {
        named = work + "/results.txt";
    }
    QCOMPARE(file_->IsStationOwnFile(named), refused);
    if (!refused) return;

    // At load: Settings.bin's line 11 names it.
    const QStringList lines{ResultsHeader, "1,00000000 3,000"};
    SetMemo(lines);
    DevState.Files.SelfRezFileName = named;
    file_->Load(memo_.get());
    QVERIFY(DevState.Files.SelfRezFileName.isEmpty());
    QCOMPARE(messages_, QStringList{OwnFileRefusedMessage(named)});
    QVERIFY(OwnFileRefusedMessage(named).startsWith(QStringLiteral("  ")));
    QCOMPARE(memo_->Lines(), lines);
    QCOMPARE(ReadBytes(settings), settingsBytes);
    QVERIFY(!file_->StoreRecordLine(memo_.get(), "2,00000000 2,900"));
    QCOMPARE(ReadBytes(settings), settingsBytes);

    // In the dialog: back to the choice, and the next file is taken.
    messages_.clear();
    const QString fresh = Path("fresh.txt");
    dialogAnswer_ = [&] { return std::optional<QString>(dialogCalls_ == 1 ? named : fresh); };
    file_->Choose(nullptr, memo_.get());
    QCOMPARE(dialogCalls_, 2);
    QCOMPARE(messages_, QStringList{OwnFileRefusedMessage(named)});
    QVERIFY(questions_.isEmpty());
    QCOMPARE(DevState.Files.SelfRezFileName, fresh);
    QCOMPARE(ReadBytes(settings), settingsBytes);
}

#include "test_resultsfile.moc"
