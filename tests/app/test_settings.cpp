// The settings file on the real window: what a start-up with a given file shows, which controls
// take which values, and what is written back; the settings fuzz corpus loaded by the window; then the
// saves of a running window.
#include "app/settingsfile.h"
#include "app/tmf.h"
#include "link/devicestate.h"
#include "platform/cp1251.h"
#include "platform/messagebox.h"
#include "tests/app/heldsettings.h"
#include "tests/app/ordinaryuser.h"
#include "ui_tmf.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The end time's unit box selects the "ч" it shows, so that the instrument gets what the window shows.
const QStringList Defaults = {"", "0", "-1", "1", "1", "2", "0", "0", "8421504", "65280", "", "0"};
const QByteArray DefaultFile = "\r\n0\r\n-1\r\n1\r\n1\r\n2\r\n0\r\n0\r\n8421504\r\n65280\r\n\r\n0\r\n";

const QStringList Chosen = {
    "10.0.0.7", "1", "2", "12,5", "30", "4", "1", "255", "65535", "16711680", u"/data/Замер.txt"_s, "2"};

QByteArray Join(const QStringList& lines, const char* end = "\r\n") {
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += EncodeCp1251(line) + end;
    return bytes;
}

QStringList With(QStringList lines, int index, const QString& value) {
    lines[index] = value;
    return lines;
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// As a keyboard would: QTest's own key clicks know only ASCII.
void TypeText(QWidget* widget, const QString& text) {
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

// What the window holds after loading `v` over `before`, and whether every line was applied. A line
// edit holds no more characters than its length limit lets it, a combo box no index it lacks.
std::pair<QStringList, bool> HeldAfterLoad(const QStringList& before, const SettingsValues& v,
                                           const Ui::TMF& ui) {
    const auto inRange = [](int n, int count) { return n >= 0 && n < count; };
    const auto mark = [](bool on) { return on ? u"1"_s : u"0"_s; };
    const auto color = [](std::uint32_t c) { return QString::number(static_cast<std::int32_t>(c)); };
    const QStringList given = {
        v.Address.left(ui.Edit_Server_IP->maxLength()),
        mark(v.AutoConnect),
        QString::number(inRange(v.URangeIndex, ui.ComboBoxURange->count()) ? v.URangeIndex : -1),
        v.EndVoltage.left(ui.EditDCHSelfEndU->maxLength()),
        v.EndTime.left(ui.EditDCHSelfEndT->maxLength()),
        // No unit selected is no state the window keeps: the "ч" it then shows is selected.
        QString::number(inRange(v.EndTimeUnitIndex, ui.ComboBoxDCHSelfEndT->count()) ? v.EndTimeUnitIndex
                                                                                     : 2),
        mark(v.ChartPoints),
        color(v.ChartBackColor),
        color(v.ChartGridColor),
        color(v.ChartLineColor),
        v.ResultsFile,
        inRange(v.PageIndex, ui.PageControl->count()) ? QString::number(v.PageIndex) : before[11],
    };
    QStringList held = before;
    for (int i = 0; i < v.ValidLineCount; ++i)
        held[i] = given[i];
    return {held, v.ValidLineCount == SettingsLineCount};
}

constexpr qint64 HugeSize = 100LL * 1024 * 1024;

const auto ReadOnly = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
const auto ReadOnlyFolder = ReadOnly | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;

} // namespace

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void startUp_data();
    void startUp();
    void comboBoxTexts_data();
    void comboBoxTexts();
    void fuzzCorpusThroughTheWindow_data();
    void fuzzCorpusThroughTheWindow();
    void typedComboTextAddsNoItem_data();
    void typedComboTextAddsNoItem();
    void typedAndPastedEntries_data();
    void typedAndPastedEntries();
    void unstorableTextKeepsTheOldFile();
    void failureDuringAnOpenMessageIsNotStacked();
    void savesGoToTheFolderOfStartUp();
    void saveFailuresReachTheJournal();
    void deletedWorkingFolderIsNoFolder();

private:
    // Only the settings file's own messages: a results path in a test file names no real file, and
    // the results load reports that in its own words.
    QStringList SettingsMessages() const { return messages_.filter(u"настроек"_s); }
    void EnterFolder(const QString& path) { QVERIFY(QDir::setCurrent(path)); }

    std::unique_ptr<QTemporaryDir> dir_;
    QString home_;
    QStringList messages_;
    std::function<void(const QString&)> onMessage_;
};

void TestSettings::init() {
    DevState = DeviceState{};
    messages_.clear();
    onMessage_ = nullptr;
    SetMessageHandler([this](const QString& text) {
        messages_.append(text);
        if (onMessage_) onMessage_(text);
    });
    home_ = QDir::currentPath();
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void TestSettings::cleanup() {
    QDir::setCurrent(home_);
    // The superuser removes anything; anybody else needs write access back first.
    QFile::setPermissions(dir_->filePath("work"), ReadOnlyFolder | QFileDevice::WriteOwner);
    QFile::setPermissions(dir_->filePath("work/Settings.bin"), ReadOnly | QFileDevice::WriteOwner);
    dir_.reset();
    SetMessageHandler(nullptr);
}

void TestSettings::startUp_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("messages");
    // The twelve values the window holds after start-up; a null entry is not looked at.
    QTest::addColumn<QStringList>("state");
    // What the settings file holds after start-up: "same" as before, "state" (rewritten with the
    // values in force), "none", or "folder".
    QTest::addColumn<QString>("after");

    const QString open = SettingsOpenFailedMessage();
    const QString read = SettingsReadFailedMessage();
    const QString write = SettingsWriteFailedMessage();
    const QByteArray chosen = Join(Chosen);
    const QByteArray badLine2 = Join(With(Chosen, 2, "abc"));
    QByteArray garbage(4096, Qt::Uninitialized);
    QRandomGenerator random(7);
    for (char& c : garbage)
        c = static_cast<char>(random.bounded(256));
    QStringList garbageState = Defaults;
    garbageState[0] = QString();

    QTest::newRow("no file") << "no file" << QByteArray() << QStringList{open} << Defaults << "state";
    QTest::newRow("twelve lines") << "" << chosen << QStringList{} << Chosen << "same";
    QTest::newRow("LF line ends") << "" << Join(Chosen, "\n") << QStringList{} << Chosen << "same";
    QTest::newRow("CR line ends") << "" << Join(Chosen, "\r") << QStringList{} << Chosen << "same";
    QTest::newRow("no line end after the last line")
        << "" << chosen.chopped(2) << QStringList{} << Chosen << "same";
    QTest::newRow("lines past the twelfth are ignored") << "" << chosen + "extra\r\nlines\r\n"
                                                        << QStringList{} << Chosen << "same";
    QTest::newRow("eleven lines") << "" << Join(Chosen.mid(0, 11)) << QStringList{read}
                                  << With(Chosen, 11, "0") << "state";
    QTest::newRow("5 for a check mark")
        << "" << Join(With(Chosen, 1, "5")) << QStringList{} << Chosen << "same";
    QTest::newRow("text in line 2") << "" << badLine2 << QStringList{read}
                                    << QStringList{Chosen[0], Chosen[1]} + Defaults.mid(2) << "state";
    QTest::newRow("blank around a number")
        << "" << Join(With(Chosen, 11, " 2")) << QStringList{read} << With(Chosen, 11, "0") << "state";
    QTest::newRow("empty address and results file")
        << "" << Join(With(With(Chosen, 0, ""), 10, "")) << QStringList{} << With(With(Chosen, 0, ""), 10, "")
        << "same";
    QTest::newRow("indices out of range")
        << "" << Join(With(With(With(Chosen, 2, "9"), 5, "-7"), 11, "5")) << QStringList{}
        << With(With(With(Chosen, 2, "-1"), 5, "2"), 11, "0") << "same";
    QTest::newRow("colours as signed numbers")
        << "" << Join(With(Chosen, 7, "-1")) << QStringList{} << With(Chosen, 7, "-1") << "same";
    QTest::newRow("binary garbage") << "" << garbage << QStringList{read} << garbageState << "state";
    QTest::newRow("100 MB after twelve good lines") << "huge" << chosen << QStringList{} << Chosen << "same";
    QTest::newRow("100 MB without a line end")
        << "huge" << QByteArray() << QStringList{read} << Defaults << "state";
    QTest::newRow("a very long results path")
        << "" << Join(With(Chosen, 10, QString(100000, u'x'))) << QStringList{read}
        << With(Chosen.mid(0, 10) + Defaults.mid(10), 11, "0") << "state";
    QTest::newRow("a folder named Settings.bin")
        << "folder" << QByteArray() << QStringList{open, write} << Defaults << "folder";
    QTest::newRow("read-only file") << "read-only file" << badLine2 << QStringList{read, write}
                                    << QStringList{Chosen[0], Chosen[1]} + Defaults.mid(2) << "same";
    QTest::newRow("read-only file in a read-only folder")
        << "read-only folder" << badLine2 << QStringList{read, write}
        << QStringList{Chosen[0], Chosen[1]} + Defaults.mid(2) << "same";
    QTest::newRow("no file in a read-only folder")
        << "read-only folder, no file" << QByteArray() << QStringList{open, write} << Defaults << "none";
}

// Each case starts the window in its own folder. A read-only folder is met with an ordinary user's
// rights, since the superuser that runs the tests in CI passes folder permissions; the read-only
// file is refused by the write itself, for the superuser too.
void TestSettings::startUp() {
    QFETCH(QString, how);
    QFETCH(QByteArray, file);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, state);
    QFETCH(QString, after);

    const QString folder = dir_->filePath("work");
    QVERIFY(QDir(dir_->path()).mkdir("work"));
    const QString path = folder + "/Settings.bin";
    if (how == "folder") {
        QVERIFY(QDir(folder).mkdir("Settings.bin"));
    } else if (how != "no file" && how != "read-only folder, no file") {
        QVERIFY(WriteAll(path, file));
        if (how == "huge") QVERIFY(QFile::resize(path, HugeSize));
    }
    if (how == "read-only file") QVERIFY(QFile::setPermissions(path, ReadOnly));
    std::unique_ptr<OrdinaryUser> user;
    if (how.startsWith("read-only folder")) {
        OrdinaryUser::Give(dir_->path());
        OrdinaryUser::Give(folder);
        if (QFile::exists(path)) {
            OrdinaryUser::Give(path);
            QVERIFY(QFile::setPermissions(path, ReadOnly));
        }
        QVERIFY(QFile::setPermissions(folder, ReadOnlyFolder));
    }
    EnterFolder(folder);
    if (how.startsWith("read-only folder")) {
        user = std::make_unique<OrdinaryUser>();
        if (user->Failed()) QSKIP("cannot take the rights of an ordinary user");
    }

    QElapsedTimer clock;
    clock.start();
    TMF w;
    const qint64 startUpMs = clock.elapsed();
    user.reset();

    // A file that was there but could not be used is kept under another name, which the message gives.
    const bool keptAside = after == "state" && how != "no file";
    const QStringList aside = QDir(folder).entryList({"Settings.bin.unreadable-*"}, QDir::Files);
    QCOMPARE(aside.size(), keptAside ? 1 : 0);
    if (keptAside) {
        QCOMPARE(SettingsMessages().size(), 1);
        QCOMPARE(SettingsMessages().front(), messages.front() + SettingsKeptAsideText(aside.front()));
        if (how == "huge")
            QCOMPARE(QFileInfo(QDir(folder).filePath(aside.front())).size(), HugeSize);
        else
            QCOMPARE(ReadAll(QDir(folder).filePath(aside.front())), file);
    } else {
        QCOMPARE(SettingsMessages(), messages);
    }
    QCOMPARE(DevState.Files.WorkDir, QDir::currentPath());
    const QStringList held = HeldSettingsLines(w);
    for (int i = 0; i < SettingsLineCount; ++i)
        if (!state[i].isNull()) QCOMPARE(held[i], state[i]);
    // A start-up that saved leaves the lines it wrote in the memo, whether or not they reached the file.
    if (!messages.isEmpty()) QCOMPARE(w.ui->Memo_Settings->Lines(), held);

    if (after == "same" && how == "huge") {
        QCOMPARE(QFileInfo(path).size(), HugeSize);
        QFile huge(path);
        QVERIFY(huge.open(QIODevice::ReadOnly));
        QCOMPARE(huge.read(file.size()), file);
    } else if (after == "same")
        QCOMPARE(ReadAll(path), file);
    else if (after == "state")
        QCOMPARE(ReadAll(path), Join(held));
    else if (after == "none")
        QVERIFY(!QFileInfo::exists(path));
    else if (after == "folder")
        QVERIFY(QFileInfo(path).isDir());
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             after == "none" ? QStringList{} : QStringList{"Settings.bin"} + aside);
    QVERIFY2(startUpMs < 1000, qPrintable(QString("start-up took %1 ms").arg(startUpMs)));

    // The next save writes the values in force, a check mark as 1 or 0.
    if (how.isEmpty() || how == "huge" || how == "no file") {
        messages_.clear();
        w.SaveSettings();
        QCOMPARE(SettingsMessages(), QStringList{});
        QCOMPARE(ReadAll(path), Join(HeldSettingsLines(w)));
    }
}

void TestSettings::comboBoxTexts_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("rangeText");
    QTest::addColumn<QString>("unitText");
    QTest::newRow("no file") << QByteArray() << u"3В"_s << u"ч"_s;
    QTest::newRow("no item selected") << Join(With(Defaults, 5, "-1")) << u"3В"_s << u"ч"_s;
    QTest::newRow("items") << Join(With(With(Defaults, 2, "3"), 5, "1")) << u"370В"_s << u"мин"_s;
    // Like selecting an index that is not there: nothing selected, and no text either; the unit, which the
    // instrument gets, is the "ч" it then shows.
    QTest::newRow("out of range") << Join(With(With(Defaults, 2, "4"), 5, "-2")) << QString() << u"ч"_s;
}

// A stored -1 leaves the texts that the combo boxes show at creation; the unit shown is selected.
void TestSettings::comboBoxTexts() {
    QFETCH(QByteArray, file);
    QFETCH(QString, rangeText);
    QFETCH(QString, unitText);
    EnterFolder(dir_->path());
    if (!file.isEmpty()) QVERIFY(WriteAll("Settings.bin", file));
    TMF w;
    QCOMPARE(w.ui->ComboBoxURange->currentText(), rangeText);
    QCOMPARE(w.ui->ComboBoxDCHSelfEndT->currentText(), unitText);
}

void TestSettings::fuzzCorpusThroughTheWindow_data() {
    QTest::addColumn<QString>("path");
    const QFileInfoList files =
        QDir(QStringLiteral(KVR7_SETTINGS_CORPUS)).entryInfoList(QDir::Files, QDir::Name);
    QVERIFY(!files.isEmpty());
    for (const QFileInfo& file : files)
        QTest::newRow(qPrintable(file.fileName())) << file.filePath();
}

// Each file of the settings fuzz corpus, loaded by the real window over values that differ in every
// line: the window holds the values the parse gives, as its controls take them; a whole file stays as
// it is, any other is kept aside and rewritten with the values in force; a save and a load over other
// values give the same values again.
void TestSettings::fuzzCorpusThroughTheWindow() {
    QFETCH(QString, path);
    QFile corpusFile(path);
    QVERIFY(corpusFile.open(QIODevice::ReadOnly));
    const QByteArray input = corpusFile.readAll();
    EnterFolder(dir_->path());
    TMF w;
    // No event loop runs here, but a timer must never get the chance to dial a fuzzed address.
    for (QTimer* timer : {w.Timer_100Hz, w.TimerRdr, w.TimerDTest, w.TimerConnect})
        timer->stop();
    SetHeldSettings(w, Chosen);
    QCOMPARE(HeldSettingsLines(w), Chosen);

    const bool unfinished = input.size() > SettingsReadLimit;
    const QStringList lines =
        SplitSettingsText(QByteArrayView(input).first(std::min(input.size(), SettingsReadLimit)), unfinished,
                          SettingsLineCount);
    const auto [expected, whole] = HeldAfterLoad(Chosen, ParseSettingsLines(lines), *w.ui);
    QVERIFY(WriteAll("Settings.bin", input));
    messages_.clear();
    w.LoadSettings();
    QCOMPARE(HeldSettingsLines(w), expected);
    if (whole) {
        QCOMPARE(SettingsMessages(), QStringList{});
        QCOMPARE(w.ui->Memo_Settings->Lines(), lines);
        QCOMPARE(ReadAll("Settings.bin"), input);
    } else {
        const QStringList aside = QDir().entryList({"Settings.bin.unreadable-*"});
        QCOMPARE(aside.size(), 1);
        QCOMPARE(SettingsMessages(),
                 QStringList{SettingsReadFailedMessage() + SettingsKeptAsideText(aside.front())});
        QVERIFY(QFile::remove(aside.front()));
        QCOMPARE(w.ui->Memo_Settings->Lines(), expected);
        QCOMPARE(ReadAll("Settings.bin"), Join(expected));
    }

    messages_.clear();
    w.SaveSettings();
    QCOMPARE(SettingsMessages(), QStringList{});
    const QByteArray saved = ReadAll("Settings.bin");
    QCOMPARE(saved, Join(expected));
    SetHeldSettings(w, Defaults);
    w.LoadSettings();
    QCOMPARE(HeldSettingsLines(w), expected);
    QCOMPARE(SettingsMessages(), QStringList{});
}

void TestSettings::typedComboTextAddsNoItem_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("index"); // selected before typing
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("indexAfter");
    QTest::addColumn<QString>("textAfter");
    QTest::newRow("range, no item, 5") << "ComboBoxURange" << -1 << "5" << -1 << u"3В"_s;
    QTest::newRow("range, 15В, 5") << "ComboBoxURange" << 1 << "5" << 1 << u"15В"_s;
    QTest::newRow("range, an item's text") << "ComboBoxURange" << -1 << u"75В"_s << 2 << u"75В"_s;
    QTest::newRow("unit, ч, 5") << "ComboBoxDCHSelfEndT" << -1 << "5" << 2 << u"ч"_s;
    QTest::newRow("unit, сут, minutes") << "ComboBoxDCHSelfEndT" << 3 << "minutes" << 3 << u"сут"_s;
    QTest::newRow("unit, an item's text") << "ComboBoxDCHSelfEndT" << 2 << u"мин"_s << 1 << u"мин"_s;
}

// The lists are fixed: typed text and Enter select an item of that name or fall back to the text shown
// before, and what is saved is shown again by the next start.
void TestSettings::typedComboTextAddsNoItem() {
    QFETCH(QString, box);
    QFETCH(int, index);
    QFETCH(QString, typed);
    QFETCH(int, indexAfter);
    QFETCH(QString, textAfter);
    EnterFolder(dir_->path());
    QStringList items;
    {
        TMF w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* combo = w.findChild<QComboBox*>(box);
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        if (index >= 0) combo->setCurrentIndex(index);
        combo->lineEdit()->selectAll();
        TypeText(combo->lineEdit(), typed);
        QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
        QTRY_COMPARE(combo->currentText(), textAfter);
        QCOMPARE(combo->count(), items.size());
        QCOMPARE(combo->currentIndex(), indexAfter);
        w.SaveSettings();
    }
    TMF again;
    auto* combo = again.findChild<QComboBox*>(box);
    QStringList itemsAgain;
    for (int i = 0; i < combo->count(); ++i)
        itemsAgain << combo->itemText(i);
    QCOMPARE(itemsAgain, items);
    QCOMPARE(combo->currentIndex(), indexAfter);
    QCOMPARE(combo->currentText(), textAfter);
}

void TestSettings::typedAndPastedEntries_data() {
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("loaded");     // its line in Settings.bin; null: the design text
    QTest::addColumn<QString>("typed");      // at the end of the text
    QTest::addColumn<QString>("pasted");     // then, at the end of the text, with Ctrl+V
    QTest::addColumn<QString>("menuPasted"); // then, at the end of the text, from the context menu
    QTest::addColumn<QString>("text");
    const QString none;
    const QString volts = u"EditDCHSelfEndU"_s, time = u"EditDCHSelfEndT"_s;
    QTest::newRow("loaded end voltage whole")
        << volts << u"1.23456"_s << none << none << none << u"1.23456"_s;
    QTest::newRow("loaded end time whole") << time << u"0.0001"_s << none << none << none << u"0.0001"_s;
    QTest::newRow("typed past five characters")
        << volts << u""_s << u"123456"_s << none << none << u"12345"_s;
    QTest::newRow("typed into a longer loaded text")
        << volts << u"1.23456"_s << u"7"_s << none << none << u"1.23456"_s;
    QTest::newRow("letters after a loaded minus") << time << u"-1"_s << u"ab5"_s << none << none << u"-15"_s;
    QTest::newRow("letters after a loaded letter") << time << u"x"_s << u"y,5"_s << none << none << u"x,5"_s;
    QTest::newRow("paste with a letter") << volts << u"1"_s << none << u"2a"_s << none << u"1"_s;
    QTest::newRow("paste after a loaded minus") << volts << u"-1"_s << none << u"-2"_s << none << u"-1"_s;
    QTest::newRow("paste cut to five characters")
        << volts << u"1"_s << none << u"23456"_s << none << u"12345"_s;
    QTest::newRow("coefficient, no limit")
        << u"Edit_UScale"_s << none << u"2345.5e"_s << u"67,8"_s << none << u"12345.567,8"_s;
    QTest::newRow("menu paste with a letter") << volts << u"1"_s << none << none << u"2a"_s << u"1"_s;
    QTest::newRow("menu paste cut to five characters")
        << volts << u"1"_s << none << none << u"23456"_s << u"12345"_s;
}

// The key filter and the five-character limit act on what the operator types or pastes, whatever the
// edit holds; what the settings load puts there stays whole and is saved back whole.
void TestSettings::typedAndPastedEntries() {
    QFETCH(QString, edit);
    QFETCH(QString, loaded);
    QFETCH(QString, typed);
    QFETCH(QString, pasted);
    QFETCH(QString, menuPasted);
    QFETCH(QString, text);
    EnterFolder(dir_->path());
    QStringList lines = Defaults;
    if (edit == "EditDCHSelfEndU" && !loaded.isNull()) lines[SettingsEndVoltageLine] = loaded;
    if (edit == "EditDCHSelfEndT" && !loaded.isNull()) lines[SettingsEndTimeLine] = loaded;
    QVERIFY(WriteAll("Settings.bin", Join(lines)));
    TMF w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* line = w.findChild<QLineEdit*>(edit);
    line->setEnabled(true); // the coefficient edits wait for manual mode
    if (!loaded.isNull()) QCOMPARE(line->text(), loaded);
    if (!typed.isNull()) {
        QTest::keyClick(line, Qt::Key_End);
        TypeText(line, typed);
    }
    if (!pasted.isNull()) {
        QGuiApplication::clipboard()->setText(pasted);
        QTest::keyClick(line, Qt::Key_End);
        QTest::keyClick(line, Qt::Key_V, Qt::ControlModifier);
    }
    if (!menuPasted.isNull()) {
        QGuiApplication::clipboard()->setText(menuPasted);
        QTest::keyClick(line, Qt::Key_End);
        QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, line->rect().center(),
                                    line->mapToGlobal(line->rect().center()));
        QApplication::sendEvent(line, &menuEvent);
        QMenu* menu = nullptr;
        QTRY_VERIFY((menu = line->findChild<QMenu*>()) && menu->isVisible());
        QAction* paste = nullptr;
        for (QAction* action : menu->actions())
            if (action->text().startsWith(u"&Paste"_s)) paste = action;
        QVERIFY(paste);
        paste->trigger();
        menu->close();
    }
    QCOMPARE(line->text(), text);
    w.SaveSettings();
    QCOMPARE(ReadAll("Settings.bin"), Join(HeldSettingsLines(w)));
}

// Text that code page 1251 cannot hold would come back as another value: the save is refused with
// the reason and the old file stays.
void TestSettings::unstorableTextKeepsTheOldFile() {
    EnterFolder(dir_->path());
    TMF w;
    QCOMPARE(ReadAll("Settings.bin"), DefaultFile);
    messages_.clear();
    w.ui->Edit_Server_IP->setText(u"10.0.0.1 ☃"_s);
    DevState.Files.SelfRezFileName = u"/data/測定.txt"_s;
    w.SaveSettings();
    QCOMPARE(messages_, QStringList{SettingsUnstorableMessage({0, 10})});
    QCOMPARE(ReadAll("Settings.bin"), DefaultFile);

    messages_.clear();
    w.ui->Edit_Server_IP->setText("10.0.0.1");
    DevState.Files.SelfRezFileName = u"/data/Замер.txt"_s;
    w.SaveSettings();
    QCOMPARE(messages_, QStringList{});
    QCOMPARE(ReadAll("Settings.bin"), Join(With(With(Defaults, 0, "10.0.0.1"), 10, u"/data/Замер.txt"_s)));
}

// A save while the write message is still open (the box runs a nested event loop; closing the
// window saves) does not open a second one.
void TestSettings::failureDuringAnOpenMessageIsNotStacked() {
    EnterFolder(dir_->path());
    TMF w;
    QVERIFY(QFile::setPermissions("Settings.bin", ReadOnly));
    messages_.clear();
    int depth = 0;
    onMessage_ = [&](const QString&) {
        if (depth++ == 0) w.close();
    };
    w.SaveSettings();
    QCOMPARE(messages_, QStringList{SettingsWriteFailedMessage()});
    onMessage_ = nullptr;
    w.SaveSettings();
    QCOMPARE(messages_.size(), 2);
    QFile::setPermissions("Settings.bin", ReadOnly | QFileDevice::WriteOwner);
}

// A failing save is journalled once however often it fails, and so is the first good one after it.
void TestSettings::saveFailuresReachTheJournal() {
    EnterFolder(dir_->path());
    {
        TMF w;
        QVERIFY(QFile::setPermissions("Settings.bin", ReadOnly));
        w.SaveSettings();
        w.SaveSettings();
        QVERIFY(QFile::setPermissions("Settings.bin", ReadOnly | QFileDevice::WriteOwner));
        w.SaveSettings();
        w.close();
    }
    QStringList settingsLines;
    for (const QString& line : QString::fromUtf8(ReadAll("kvr7-journal.txt")).split(u'\n'))
        if (line.contains(u"Настройки"_s)) settingsLines << line.mid(20); // after the date and time
    QCOMPARE(settingsLines,
             (QStringList{u"Настройки не сохранены: "_s + SettingsWriteFailedMessage().trimmed(),
                          u"Настройки снова сохраняются в Settings.bin"_s}));
}

// The folder is the current one at start-up; a file dialog that moves the current folder later does
// not move the settings file.
void TestSettings::savesGoToTheFolderOfStartUp() {
    QVERIFY(QDir(dir_->path()).mkdir("start"));
    QVERIFY(QDir(dir_->path()).mkdir("later"));
    EnterFolder(dir_->filePath("start"));
    TMF w;
    EnterFolder(dir_->filePath("later"));
    w.ui->Edit_Server_IP->setText("10.0.0.3");
    w.SaveSettings();
    QCOMPARE(ReadAll(dir_->filePath("start/Settings.bin")), Join(With(Defaults, 0, "10.0.0.3")));
    QVERIFY(!QFileInfo::exists(dir_->filePath("later/Settings.bin")));
    QCOMPARE(SettingsMessages(), QStringList{SettingsOpenFailedMessage()});
}

// A working folder deleted under the station has no path: the settings are neither read nor written,
// the operator is told as for any folder without a settings file, and no file appears anywhere else
// (the root of the file system above all, where an empty folder path would put it).
void TestSettings::deletedWorkingFolderIsNoFolder() {
    const QString folder = dir_->filePath("gone");
    QVERIFY(QDir(dir_->path()).mkdir("gone"));
    EnterFolder(folder);
    QVERIFY(QDir(dir_->path()).rmdir("gone"));
    const QString atRoot = QDir::rootPath() + "Settings.bin";
    const bool rootHadOne = QFileInfo::exists(atRoot);
    const QByteArray rootBytes = rootHadOne ? ReadAll(atRoot) : QByteArray();

    TMF w;
    QCOMPARE(SettingsMessages(), (QStringList{SettingsOpenFailedMessage(), SettingsWriteFailedMessage()}));
    QCOMPARE(DevState.Files.WorkDir, QString());
    QCOMPARE(HeldSettingsLines(w), Defaults);
    messages_.clear();
    w.ui->Edit_Server_IP->setText("10.0.0.4");
    w.SaveSettings();
    QCOMPARE(SettingsMessages(), QStringList{SettingsWriteFailedMessage()});

    QCOMPARE(QFileInfo::exists(atRoot), rootHadOne);
    if (rootHadOne) QCOMPARE(ReadAll(atRoot), rootBytes);
    QCOMPARE(QDir(dir_->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{});
}

QTEST_MAIN(TestSettings)
#include "test_settings.moc"
