// The station's command line: what each option asks for, which working folder it leads to, and the
// program's own answers (help, version, errors) before any window or lock.
#include "app/commandline.h"
#include "kvr7_version.h"
#include "platform/childprocess.h"
#include "platform/programstart.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using Action = StationCommandLine::Action;
// QTest keeps each table cell in a QVariant, so the enum must be a known metatype before it can be
// a column and be fetched.
Q_DECLARE_METATYPE(Action)

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    // QTest runs a slot named with _data first and then calls its partner once for each row that
    // the table holds.
    void parse_data();
    void parse();
    void leftOverArguments();
    void enterWorkingFolder_data();
    void enterWorkingFolder();
    void programLeavesWithoutWindowOrLock_data();
    void programLeavesWithoutWindowOrLock();
    void programWorksInTheFolderItIsGiven();

private:
    // Taken when the test object is built, before a test has changed the current folder.
    // enterWorkingFolder() goes back to it after each row and also expects it where the station is
    // to stay put.
    QString startFolder_ = QDir::currentPath();
};

// Action and message are compared in every row, but the folder, the user folder flag and the
// passed-on arguments only where the action is Run. In the other rows those cells are mere
// fillers.
void TestCommandLine::parse_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("userFolder");
    QTest::addColumn<QStringList>("passedOn");
    QTest::addColumn<QString>("message");

    const QStringList none;
    QTest::newRow("nothing: the folder started in")
        << QStringList{} << Action::Run << "" << false << none << "";
    QTest::newRow("folder") << QStringList{"--folder", "/tmp/a b"} << Action::Run << "/tmp/a b" << false
                            << none << "";
    QTest::newRow("folder=") << QStringList{"--folder=/tmp/x"} << Action::Run << "/tmp/x" << false << none
                             << "";
    QTest::newRow("user folder") << QStringList{"--user-folder"} << Action::Run << "" << true << none << "";
    // Both -platform and its value are handed on, in their order, while --folder and d are taken
    // out from between them.
    QTest::newRow("Qt's own options pass on")
        << QStringList{"-platform", "offscreen", "--folder", "d", "-reverse"} << Action::Run << "d" << false
        << QStringList{"-platform", "offscreen", "-reverse"} << "";
    // Here --help stands where the folder's value would be. It must not be swallowed as a folder
    // name, and the missing value must not be reported either.
    QTest::newRow("help wins over a bad option")
        << QStringList{"--folder", "--help"} << Action::Help << "" << false << none << "";
    QTest::newRow("short help") << QStringList{"-h"} << Action::Help << "" << false << none << "";
    QTest::newRow("version") << QStringList{"--user-folder", "--version"} << Action::Version << "" << false
                             << none << "";
    QTest::newRow("folder without its value")
        << QStringList{"--folder"} << Action::Error << "" << false << none << "--folder needs a folder";
    QTest::newRow("empty folder") << QStringList{"--folder="} << Action::Error << "" << false << none
                                  << "--folder needs a folder";
    // The two spellings count as one option, so a mix of them is a repeat and neither value wins.
    QTest::newRow("folder twice") << QStringList{"--folder", "a", "--folder=b"} << Action::Error << ""
                                  << false << none << "--folder is given more than once";
    QTest::newRow("both folders") << QStringList{"--user-folder", "--folder", "a"} << Action::Error << ""
                                  << false << none << "--folder and --user-folder exclude each other";
}

void TestCommandLine::parse() {
    QFETCH(QStringList, arguments);
    QFETCH(Action, action);
    QFETCH(QString, folder);
    QFETCH(bool, userFolder);
    QFETCH(QStringList, passedOn);
    QFETCH(QString, message);
    // The rows leave out the program's name, which comes first as in argv. It must not turn up in
    // passedOn: the row with no arguments expects an empty list there.
    arguments.prepend(QStringLiteral("kvr7-station"));
    const StationCommandLine result = ParseStationCommandLine(arguments);
    QCOMPARE(result.action, action);
    QCOMPARE(result.message, message);
    // For help, version and errors nothing is promised about the folder fields, so they are not
    // looked at.
    if (action != Action::Run) return;
    QCOMPARE(result.folder, folder);
    QCOMPARE(result.userFolder, userFolder);
    QCOMPARE(result.passedOn, passedOn);
}

// Once Qt has taken its own options, whatever is left that is not the station's is refused by name.
void TestCommandLine::leftOverArguments() {
    QString error;
    // The station's own options may still be in the list at this point, and x is skipped as the
    // value of --folder. In the second list the first stranger, --bogus, is the one named, not the
    // y after it.
    QVERIFY(CheckLeftOverArguments({"kvr7-station", "--folder", "x", "--user-folder"}, error));
    QVERIFY(!CheckLeftOverArguments({"kvr7-station", "--folder", "x", "--bogus", "y"}, error));
    QCOMPARE(error, QStringLiteral("unknown argument --bogus"));
}

void TestCommandLine::enterWorkingFolder_data() {
    QTest::addColumn<QStringList>("arguments");  // "@" stands for a fresh temporary folder
    QTest::addColumn<QString>("dataHome");       // XDG_DATA_HOME; HOME is "@/home"
    QTest::addColumn<QString>("expectedFolder"); // empty: the current folder stays
    QTest::addColumn<QString>("error");

    QTest::newRow("no option stays") << QStringList{} << ""
                                     << ""
                                     << "";
    QTest::newRow("existing folder") << QStringList{"--folder", "@/work"} << ""
                                     << "@/work"
                                     << "";
    QTest::newRow("missing folder") << QStringList{"--folder", "@/none"} << ""
                                    << ""
                                    << "there is no folder @/none";
    QTest::newRow("a file, not a folder") << QStringList{"--folder", "@/file"} << ""
                                          << ""
                                          << "@/file is not a folder";
    // Neither @/data nor the folder below it is made by the test, so standing in it afterwards
    // proves that the whole path was created.
    QTest::newRow("user folder under XDG_DATA_HOME, created") << QStringList{"--user-folder"} << "@/data"
                                                              << "@/data/kvr7-station"
                                                              << "";
    // The XDG rules let only absolute paths count, so the default below HOME takes over.
    QTest::newRow("relative XDG_DATA_HOME is ignored") << QStringList{"--user-folder"} << "relative"
                                                       << "@/home/.local/share/kvr7-station"
                                                       << "";
    // The parent is a plain file, so creating a folder below it fails whoever runs the test, the
    // superuser included.
    QTest::newRow("user folder that cannot be made") << QStringList{"--user-folder"} << "@/file"
                                                     << ""
                                                     << "cannot create the folder @/file/kvr7-station";
}

// The current folder and the environment belong to the whole process. The outcome is therefore
// gathered in local variables and everything put back before the first comparison, because a
// failing QCOMPARE returns at once and would leave the next rows with a changed environment and a
// deleted current folder.
void TestCommandLine::enterWorkingFolder() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, dataHome);
    QFETCH(QString, expectedFolder);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The temporary path may lead through a symbolic link, while the current folder is reported
    // with links resolved. Without the canonical form the comparison of the two could fail for the
    // same folder.
    const QString root = QDir(dir.path()).canonicalPath();
    QVERIFY(QDir(root).mkpath(QStringLiteral("work")));
    QVERIFY(QDir(root).mkpath(QStringLiteral("home")));
    QFile file(root + QStringLiteral("/file"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // Takes its text by value because replace() changes the string in place. With root /tmp/t,
    // "@/work" becomes /tmp/t/work; text without the sign comes back as it was.
    const auto place = [&](QString text) { return text.replace(QLatin1Char('@'), root); };
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("HOME", place(QStringLiteral("@/home")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", place(dataHome).toLocal8Bit());
    // The user's data folder follows these variables on Linux; on Windows it is the local application
    // data folder, which a test does not move.
    if (!dataHome.isEmpty() && !UserDataHome().startsWith(root)) {
        // QSKIP leaves the function at once, so the variables have to be restored ahead of it.
        qputenv("HOME", oldHome);
        qputenv("XDG_DATA_HOME", oldDataHome);
        QSKIP("the user's data folder here does not follow HOME and XDG_DATA_HOME");
    }

    QStringList given{QStringLiteral("kvr7-station")};
    for (const QString& argument : arguments)
        given << place(argument);
    QString told;
    const bool entered = EnterWorkingFolder(ParseStationCommandLine(given), told);
    // Read before going back to the start folder, so that a refused row also shows that the
    // current folder was left alone.
    const QString current = QDir::currentPath();
    QDir::setCurrent(startFolder_);
    qputenv("HOME", oldHome);
    qputenv("XDG_DATA_HOME", oldDataHome);

    QCOMPARE(told, place(error));
    // Success and an empty message go together: a row that names an error must also be refused.
    QCOMPARE(entered, error.isEmpty());
    QCOMPARE(current, expectedFolder.isEmpty() ? startFolder_ : place(expectedFolder));
}

// The out and err cells are the beginnings of what is printed, not the whole. An empty cell
// matches any output, so the help row says nothing about stderr.
void TestCommandLine::programLeavesWithoutWindowOrLock_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");

    QTest::newRow("help") << QStringList{"--help"} << 0 << QByteArray("Usage: kvr7-station") << QByteArray();
    QTest::newRow("version") << QStringList{"--version"} << 0 << QByteArray("kvr7-station " KVR7_VERSION "\n")
                             << QByteArray();
    QTest::newRow("missing folder") << QStringList{"--folder", "/nonexistent/kvr7"} << 2 << QByteArray()
                                    << QByteArray("kvr7-station: there is no folder /nonexistent/kvr7\n"
                                                  "Try 'kvr7-station --help'.\n");
    QTest::newRow("folder without value") << QStringList{"--folder"} << 2 << QByteArray()
                                          << QByteArray("kvr7-station: --folder needs a folder\n");
}

// Without a display (no DISPLAY, no platform named): none of these may need one, nor touch the folder.
void TestCommandLine::programLeavesWithoutWindowOrLock() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess station;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes too, since with it set to offscreen a program that builds its window
    // system connection too early would still start.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    station.setProcessEnvironment(environment);
    station.setWorkingDirectory(dir.path());
    station.start(QStringLiteral(KVR7_STATION), arguments);
    QVERIFY(station.waitForFinished(20000));
    // An exit code means nothing after a crash, so the kind of exit is checked first.
    QCOMPARE(station.exitStatus(), QProcess::NormalExit);
    QCOMPARE(station.exitCode(), exitCode);
    // Lines end in CR LF on a Windows console.
    const QByteArray printed = station.readAllStandardOutput().replace("\r\n", "\n");
    const QByteArray told = station.readAllStandardError().replace("\r\n", "\n");
    QVERIFY2(printed.startsWith(out), printed.constData());
    QVERIFY2(told.startsWith(err), told.constData());
    // The child ran in this empty folder, so anything it wrote would be listed here. Hidden is
    // needed for that: the lock's name begins with a dot.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
}

// Settings.bin and the lock go to the folder named, never to the one the station was started in; an
// argument nobody knows ends the station before it takes the lock.
void TestCommandLine::programWorksInTheFolderItIsGiven() {
    QTemporaryDir started;
    QTemporaryDir work;
    QVERIFY(started.isValid() && work.isValid());
    QFile settings(work.filePath(QStringLiteral("Settings.bin")));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    // Twelve lines in the order of HeldSettingsLines(): an empty address and no automatic
    // connection, so the station does not dial out by itself; -1 leaves a combo box without a
    // selection; 8421504 is 0x808080 for the grid and 65280 is 0x00FF00 for the line.
    settings.write("\r\n0\r\n-1\r\n1\r\n1\r\n-1\r\n0\r\n0\r\n8421504\r\n65280\r\n\r\n0\r\n");
    settings.close();
    const QString lock = work.filePath(QStringLiteral(".kvr7-station.lock"));

    QProcess station;
    // Stays in force for both starts below, so neither run is launched from the folder it is told
    // to use.
    station.setWorkingDirectory(started.path());
    station.start(QStringLiteral(KVR7_STATION),
                  {"-platform", "offscreen", "--folder", work.path(), "--bogus"});
    QVERIFY(station.waitForFinished(20000));
    QCOMPARE(station.exitCode(), 2);
    // Qt may warn on stderr before the station speaks; lines end in CR LF on a Windows console.
    QVERIFY(station.readAllStandardError()
                .replace("\r\n", "\n")
                .contains("kvr7-station: unknown argument --bogus\n"));
    QVERIFY(!QFile::exists(lock));

    // The same process object can be started again only because the first run has finished. The
    // arguments are the same but for --bogus, so the lock that now appears is owed to that one
    // difference.
    station.start(QStringLiteral(KVR7_STATION), {"-platform", "offscreen", "--folder", work.path()});
    QVERIFY(station.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(lock), 20000);
    // The lock file alone does not show that start-up is complete, so the station gets a moment
    // more before it is asked to end.
    QTest::qWait(500);
    AskToEnd(station, SIGTERM);
    QVERIFY(station.waitForFinished(20000));
    // An orderly end on request gives 0, unlike the 2 of the refused start.
    QCOMPARE(station.exitCode(), 0);
    QCOMPARE(QDir(started.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
}

// Makes a QCoreApplication only, so this test needs no display itself; the stations it starts are
// processes with their own application object.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_commandline.moc"
