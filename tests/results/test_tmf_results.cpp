// The results handlers as the window runs them: the file named in the settings at start-up, start and
// stop with their settings save, and the file choice.
#include "app/tmf.h"
#include "link/devicestate.h"
#include "platform/dialogs.h"
#include "platform/linelistview.h"
#include "platform/messagebox.h"
#include "results/resultsfile.h"
#include "results/testidentity.h"
#include "ui_tmf.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The marker keeps a file that cannot be opened from passing for an empty one in a comparison.
QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Opening for writing empties an existing file. A short write counts as failure, so a test does
// not go on with half a file.
bool WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The settings file with the window's defaults and the given results file on line 10.
QByteArray SettingsWithResultsFile(const QString& name) {
    return "\r\n0\r\n2\r\n1\r\n1\r\n-1\r\n0\r\n0\r\n8421504\r\n65280\r\n" + name.toUtf8() + "\r\n0\r\n";
}

// The index counts from zero as well. Trimming removes the "\r" left by the split, and the marker
// tells a missing line from an empty one.
QString SettingsLine(const QString& dir, int index) {
    const QList<QByteArray> lines = ReadBytes(dir + "/Settings.bin").split('\n');
    return index < lines.size() ? QString::fromUtf8(lines[index].trimmed()) : QStringLiteral("<missing>");
}

} // namespace

// Each test runs the real window in a temporary folder made the current one. Handlers stand in for
// message boxes, questions and the save dialog, so nothing waits for a user and the tests can
// check what was shown.
class TestTmfResults : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void startupLoadsTheNamedFile_data();
    void startupLoadsTheNamedFile();
    void startAndStopSaveTheSettings();
    void resultsListCanBeCopiedNotEdited();
    void chooseFileDoesNotSaveSettingsAndIgnoresSecondClick();
    void fileChosenDuringATestGoesOnWithIt();

private:
    void OpenWindow(const QString& resultsName);

    std::unique_ptr<QTemporaryDir> dir_;
    QString startDir_;
    QStringList messages_;
    QStringList questions_;
    // The reply to each question. init() does not reset it, so a test that expects a question sets
    // it before the click.
    bool answer_ = false;
    std::unique_ptr<TMF> window_;
};

void TestTmfResults::init() {
    DevState = DeviceState{};
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    startDir_ = QDir::currentPath();
    // The window finds Settings.bin through the current folder, so this has to come before it is
    // created.
    QVERIFY(QDir::setCurrent(dir_->path()));
    messages_.clear();
    SetMessageHandler([this](const QString& text) { messages_.append(text); });
    questions_.clear();
    SetQuestionHandler([this](const QString& text) {
        questions_.append(text);
        return answer_;
    });
}

void TestTmfResults::cleanup() {
    // The window goes first, while the handlers and the temporary folder still stand, so whatever
    // it does on closing stays inside them.
    window_.reset();
    SetQuestionHandler({});
    SetMessageHandler({});
    // The save dialog handlers capture local variables of a test by reference and must not outlive
    // it.
    SetSaveDialogHandler({});
    // The process leaves the folder before it is deleted.
    QDir::setCurrent(startDir_);
    dir_.reset();
}

void TestTmfResults::OpenWindow(const QString& resultsName) {
    // The settings must be on disk before the window exists, because it takes the results file's
    // name from them as it is created.
    QVERIFY(WriteBytes(dir_->filePath("Settings.bin"), SettingsWithResultsFile(resultsName)));
    window_ = std::make_unique<TMF>();
}

void TestTmfResults::startupLoadsTheNamedFile_data() {
    QTest::addColumn<bool>("present");
    QTest::newRow("file present") << true;
    QTest::newRow("file missing") << false;
}

void TestTmfResults::startupLoadsTheNamedFile() {
    QFETCH(bool, present);
    const QString name = dir_->filePath("results.txt");
    if (present)
        QVERIFY(WriteBytes(name, ResultsFileBytes({ResultsHeader, "1,00000000 3,000", "2,00000000 2,900"})));
    OpenWindow(name);

    // The name is kept even when the file cannot be loaded; the list then stays empty, without so
    // much as a header, and one message is shown.
    QCOMPARE(DevState.Files.SelfRezFileName, name);
    if (present) {
        QVERIFY(messages_.isEmpty());
        QCOMPARE(window_->ui->MemoSelfRez->Lines(),
                 (QStringList{ResultsHeader, "1,00000000 3,000", "2,00000000 2,900"}));
    } else {
        QCOMPARE(messages_, QStringList{ResultsLoadFailedMessage});
        QCOMPARE(window_->ui->MemoSelfRez->Count(), 0);
    }
}

void TestTmfResults::startAndStopSaveTheSettings() {
    const QString name = dir_->filePath("results.txt");
    const QByteArray earlier = ResultsFileBytes({ResultsHeader, "1,00000000 3,000"});
    QVERIFY(WriteBytes(name, earlier));
    OpenWindow(name);
    DevState.Task.TaskDiv25 = true;

    // The file holds a reading that the new test would replace: a no leaves everything as it was.
    answer_ = false;
    window_->ButtonSTARTClick();
    // The question counts readings and not lines: the list holds two lines, one of them the
    // header, so it asks about 1.
    QCOMPARE(questions_, QStringList{StartOverResultsQuestion(1)});
    QCOMPARE(window_->ui->MemoSelfRez->Count(), 2);
    QVERIFY(!DevState.Requests.ReqStart && !DevState.Requests.ReqDiv25On);

    answer_ = true;
    window_->ButtonSTARTClick();
    QCOMPARE(window_->ui->MemoSelfRez->Lines(), QStringList{ResultsHeader});
    QVERIFY(DevState.Requests.ReqStart && DevState.Requests.ReqDiv25On && DevState.Requests.ReqDiv5Off &&
            DevState.Requests.ReqDiv125Off);
    QCOMPARE(SettingsLine(dir_->path(), 10), name);
    // The file waits for the first record of the new test.
    QCOMPARE(ReadBytes(name), earlier);
    // With nothing listed, the next start asks nothing.
    window_->ButtonSTARTClick();
    // One question came from the refused start and one from the accepted one; the third click
    // added none.
    QCOMPARE(questions_.size(), 2);

    // Stop keeps the file for the records the instrument may still hold, in Settings.bin too.
    window_->ButtonSTOPClick();
    QCOMPARE(DevState.Files.SelfRezFileName, name);
    QVERIFY(DevState.Requests.ReqStop);
    // The name must survive in the settings too, so that a restart after the stop still finds the
    // file for late records.
    QCOMPARE(SettingsLine(dir_->path(), 10), name);
    QVERIFY(messages_.isEmpty());
}

void TestTmfResults::resultsListCanBeCopiedNotEdited() {
    const QString name = dir_->filePath("results.txt");
    const QStringList lines{ResultsHeader, "1,00000000 3,000", "2,00000000 2,900"};
    QVERIFY(WriteBytes(name, ResultsFileBytes(lines)));
    OpenWindow(name);
    window_->show();
    LineListView* memo = window_->ui->MemoSelfRez;
    memo->setFocus();
    // With everything selected, any of the keys that follow would empty or replace the whole list
    // if editing were possible.
    QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
    for (const Qt::Key key : {Qt::Key_X, Qt::Key_Delete, Qt::Key_Backspace, Qt::Key_Return})
        QTest::keyClick(memo, key);
    QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(memo, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(memo->Lines(), lines);
    QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(memo, Qt::Key_C, Qt::ControlModifier);
    // The clipboard gets the lines joined by a plain line feed, whatever line ends the file uses.
    QCOMPARE(QGuiApplication::clipboard()->text(), lines.join(u'\n'));
    QCOMPARE(ReadBytes(name), ResultsFileBytes(lines));
}

void TestTmfResults::chooseFileDoesNotSaveSettingsAndIgnoresSecondClick() {
    OpenWindow(QString());
    // Read after the window has opened, so a save made during start-up would not be mistaken for
    // one made by the choice.
    const QByteArray settingsBefore = ReadBytes(dir_->filePath("Settings.bin"));
    const QString chosen = dir_->filePath("chosen.txt");
    int dialogs = 0;
    // The handler clicks the button from inside the dialog. If that click were accepted, the
    // handler would be entered again and the count would pass 1.
    SetSaveDialogHandler([&](SaveDialogSpec&) {
        ++dialogs;
        // The dialog's event loop delivers a second click on the button.
        window_->ButtonSelfRezFileClick();
        return std::optional<QString>(chosen);
    });

    window_->ButtonSelfRezFileClick();

    QCOMPARE(dialogs, 1);
    QCOMPARE(DevState.Files.SelfRezFileName, chosen);
    QVERIFY(DevState.Files.FileArmed);
    QCOMPARE(window_->ui->MemoSelfRez->Lines(), QStringList{ResultsHeader});
    // The file is created with its header at once, before any record has arrived.
    QCOMPARE(ReadBytes(chosen), ResultsFileBytes({ResultsHeader}));
    QCOMPARE(ReadBytes(dir_->filePath("Settings.bin")), settingsBefore);
}

// Restarted in mid-test without its file, the readings wait in the instrument: the file chosen then keeps
// what it holds (the test's file chosen again, with its identity), the readings go on after it; a "no"
// goes back to the choice, and a new file is taken empty.
void TestTmfResults::fileChosenDuringATestGoesOnWithIt() {
    const QString earlier = dir_->filePath("run7.txt");
    const QStringList lines{ResultsHeader, "1,00000000 3,000", "2,00000000 2,900"};
    QVERIFY(WriteBytes(earlier, ResultsFileBytes(lines)));
    QVERIFY(WriteTestIdentity(earlier, {QStringLiteral("АКБ-17"), QString(), QString()}));
    OpenWindow(QString());
    // No instrument is connected, so the state of a running test whose records wait for a file is
    // set by hand. RefreshStatus() then brings the controls into line with it.
    DevState.Link.LinkAlive = true;
    DevState.Telemetry.DevMode = 2;
    DevState.Telemetry.TestRunning = true;
    DevState.Link.RecordWaitReason = RecordWait::NoFile;
    window_->RefreshStatus();
    QVERIFY(window_->ui->ButtonSelfRezFile->isEnabled());

    const QString fresh = dir_->filePath("fresh.txt");
    // Each dialog takes the next name from this list, so it must hold as many names as dialogs are
    // expected.
    QStringList offered{earlier, fresh};
    SetSaveDialogHandler([&](SaveDialogSpec&) { return std::optional<QString>(offered.takeFirst()); });
    answer_ = false;
    // One click leads through two dialogs: "no" to the earlier file returns to the choice, and the
    // fresh file is then taken. One question in all shows that the fresh file raised none.
    window_->ButtonSelfRezFileClick();
    QCOMPARE(questions_.size(), 1);
    QVERIFY2(questions_[0].contains(QStringLiteral("Дописать")), qPrintable(questions_[0]));
    QCOMPARE(DevState.Files.SelfRezFileName, fresh);
    // Declining must leave the earlier file byte for byte as it was.
    QCOMPARE(ReadBytes(earlier), ResultsFileBytes(lines));
    QCOMPARE(window_->ui->MemoSelfRez->Lines(), QStringList{ResultsHeader});

    offered = QStringList{earlier};
    answer_ = true;
    window_->ButtonSelfRezFileClick();
    QCOMPARE(DevState.Files.SelfRezFileName, earlier);
    // The list now shows the readings already in the file, so new ones follow them. The file
    // itself has not been rewritten with a bare header.
    QCOMPARE(window_->ui->MemoSelfRez->Lines(), lines);
    QCOMPARE(ReadBytes(earlier), ResultsFileBytes(lines));
    // The identity was written beside the file before the window opened, so choosing the file
    // again has to bring it back. This check also guards the dereference below.
    QVERIFY(window_->CurrentTestIdentity());
    QCOMPARE(window_->CurrentTestIdentity()->Object, QStringLiteral("АКБ-17"));
    QVERIFY(messages_.isEmpty());
}

QTEST_MAIN(TestTmfResults)
#include "test_tmf_results.moc"
