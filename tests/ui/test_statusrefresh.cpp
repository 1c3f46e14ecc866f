/*
 * Drives the status refresh one pass at a time over a set of real controls and checks what each
 * pass leaves in captions, font colours, enabled states and the global DevState. A test writes
 * telemetry, settings or entry texts, calls Pass, and compares; several go through two or more
 * passes, because some results depend on what an earlier pass left. DevState and the station
 * locale are shared by the whole process, so init puts both back and builds new controls before
 * every test function and every data row. Manual mode needs a code file, a typed code and a choice
 * by hand, in that order, which one helper does for the tests that need it.
 */
#include "tests/ui/statuswidgetset.h"

#include "chart/chartwidget.h"
#include "link/devicestate.h"
#include "link/instrumenttime.h"
#include "platform/numtext.h"
#include "platform/swatch.h"
#include "platform/tcolor.h"
#include "ui/pathdisplay.h"
#include "ui/statusrefresh.h"
#include "ui/taskentry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// Four digits, because the gate refuses a code of another length or with other characters even
// when file and entry agree.
const QString AccessCode = QStringLiteral("4321");
// The padding blanks belong to the caption: pcAddress compares the whole label text, so their
// number matters.
const QString PcPrefix = QStringLiteral("IP ПК:            ");

// Any name except "ru" gives the C locale, so a misspelt name in a data row would quietly test the
// decimal point instead of the comma.
QLocale LocaleNamed(const QString& name) {
    return name == u"ru" ? QLocale(QLocale::Russian, QLocale::Russia) : QLocale::c();
}

} // namespace

// The status refresh over a hand-built set of the window's controls.
class TestStatusRefresh : public QObject {
    Q_OBJECT

    QTemporaryDir workDir_;
    // Declared before refresh_, so that even without cleanup the refresh would be destroyed before
    // the controls it was built on.
    std::unique_ptr<StatusWidgetSet> set_;
    std::unique_ptr<StatusRefresh> refresh_;

    // Usable only between init and cleanup. The const covers the pointers in the structure, not
    // the controls behind them, so tests may still set texts and choices through it.
    const StatusWidgets& W() const { return set_->Widgets; }
    // Nothing written to DevState or typed into an entry shows its effect until this has run, so
    // each test decides exactly which state a pass sees.
    void Pass() { refresh_->Run(); }

    // Replaces the whole file, so no part of a longer earlier code is left behind. A failing
    // QVERIFY leaves only this helper: the test is marked as failed, but its own body carries on.
    void WriteCodeFile(const QByteArray& content) {
        QFile file(workDir_.filePath(QStringLiteral("AccessCode.bin")));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The write is buffered; the file is closed and flushed when the QFile goes out of scope,
        // so the content is on disk before the caller's next pass reads it.
        file.write(content);
    }

    // Link up, the right code typed and manual mode chosen, as an operator would.
    void EnterManualMode() {
        // This leaves LinkAlive set, so a test that wants the link down must clear it after
        // calling this helper, not before.
        WriteCodeFile(AccessCode.toLatin1());
        DevState.Link.LinkAlive = true;
        W().EditPASSWORD->setText(AccessCode);
        // This pass compares the code and only unlocks the manual button. It does not select it,
        // which is why the choice follows as a separate step.
        Pass();
        QVERIFY(W().RadioB_HAND->isEnabled());
        W().RadioB_HAND->setChecked(true);
        // The controls that depend on manual mode change only in a pass that finds the button
        // chosen, so a second one is needed before the caller looks at them.
        Pass();
        QVERIFY(W().RadioB_HAND->isChecked());
    }

    // The text is compared first and a mismatch returns at once, so a wrong caption hides a wrong
    // colour. The reported location is in this helper; in a loop over labels it does not tell
    // which label failed.
    static void CompareLabel(const QLabel* label, const QString& text, std::uint32_t color) {
        QCOMPARE(label->text(), text);
        QCOMPARE(FontColor(label), color);
    }

private slots:
    // Qt Test calls this before each test function and again before each data row, so no row can
    // lean on what another one left.
    void init() {
        QVERIFY(workDir_.isValid());
        // The folder lives as long as the test object, so a code file from an earlier row would
        // still be there and could unlock manual mode. The result is ignored because usually there
        // is nothing to remove.
        QFile::remove(workDir_.filePath(QStringLiteral("AccessCode.bin")));
        // The assignment also clears the working folder, so the folder has to be set after it.
        DevState = DeviceState{};
        DevState.Files.WorkDir = workDir_.path();
        // The locale decides how entries are read and volts are shown; left at "ru" by an earlier
        // row, it would make "1.5" unreadable in the next test.
        SetStationLocale(QLocale::c());
        // New controls for each row, since some captions are kept from pass to pass and would
        // otherwise carry over. They must exist before the refresh is built on them.
        set_ = std::make_unique<StatusWidgetSet>();
        refresh_ = std::make_unique<StatusRefresh>(set_->Widgets);
    }

    // Runs after failed tests too. The refresh goes first because it works on controls that the
    // set owns.
    void cleanup() {
        refresh_.reset();
        set_.reset();
    }

    // One pass with the link up and one with it down, so that the "?" texts, the black font and
    // the empty bar are shown to come from the loss and not from the design state.
    void linkDownShowsUnknown() {
        // Leave coloured states behind first, so the loss has something to undo.
        DevState.Link.LinkAlive = true;
        // Mode 4 is written in fuchsia, so black after the loss can only come from the reset.
        DevState.Telemetry.DevMode = 4;
        DevState.Telemetry.KeyUOn = true;
        DevState.Telemetry.Div5On = true;
        DevState.Telemetry.EeFull80 = true;
        DevState.Telemetry.EeOverflow = true;
        DevState.Telemetry.EeBufOverflow = true;
        DevState.Telemetry.EeRecCount = 1;
        DevState.Telemetry.EeRecCountMax = 4;
        DevState.Telemetry.TestRunning = true;
        Pass();
        // One record left of a peak of four is (4 - 1) / 4 = 75 %. This makes sure the bar had
        // really moved before the loss is expected to bring it back to 0.
        QCOMPARE(W().ProgressBarEEKp->value(), 75);

        DevState.Link.LinkAlive = false;
        Pass();
        QCOMPARE(W().LabelIP->text(), QStringLiteral("Соединения НЕТ!"));
        // The address of the PC does not come from the device, so its line keeps its prefix when
        // the link is lost.
        QVERIFY(W().Label_Client_IP->text().startsWith(PcPrefix));
        QCOMPARE(W().ProgressBarEEKp->value(), 0);
        // Plain values: only the text is checked here, while the labels of the next group also
        // change colour and must return to black.
        for (const QLabel* label :
             {W().LabelUState, W().LabelEEKpCnt, W().LabelEEKpCntPnt, W().Label_AdcU, W().Label_U,
              W().Label_UScale, W().Label_UScale5, W().Label_UScale25, W().Label_UScale125, W().Label_UEnd,
              W().Label_TEnd, W().Label_Time, W().LabelPntTmStp, W().Label_MesPrd})
            QCOMPARE(label->text(), QStringLiteral("?"));
        for (const QLabel* label : {W().LabelModeState, W().Label_KU, W().LabelEEKp80Pnt, W().LabelEEKpOvf,
                                    W().LabelLabelEEKpBftOvf, W().Label_Div5, W().Label_Div25,
                                    W().Label_Div125, W().LabelTEST1, W().LabelTEST2, W().LabelTEST4})
            CompareLabel(label, QStringLiteral("?"), clBlack);
    }

    // Each row starts from a different mode than the one it tests, so the expected name cannot be
    // left over from the first pass.
    void modeName_data() {
        QTest::addColumn<bool>("linkDownBefore");
        QTest::addColumn<int>("modeBefore");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<quint32>("color");
        QTest::newRow("0") << false << 1 << 0 << "ИНИЦИАЛИЗАЦИЯ" << quint32(clBlack);
        QTest::newRow("1") << false << 0 << 1 << "ПРОСТОЙ" << quint32(clBlack);
        QTest::newRow("2") << false << 4 << 2 << "В РАБОТЕ" << quint32(clBlack);
        QTest::newRow("3") << false << 4 << 3 << "ИЗМЕРЕНИЕ" << quint32(clBlack);
        QTest::newRow("4") << false << 1 << 4 << "РУЧНОЙ РЕЖИМ" << quint32(clFuchsia);
        QTest::newRow("5") << false << 1 << 5 << "ТЕСТ ЗАВЕРШЕН" << quint32(clGreen);
        // A mode above 5 has no name of its own: both the caption and the colour of the last known
        // mode stay.
        QTest::newRow("6 keeps the name") << false << 4 << 6 << "РУЧНОЙ РЕЖИМ" << quint32(clFuchsia);
        QTest::newRow("200 keeps the name") << false << 5 << 200 << "ТЕСТ ЗАВЕРШЕН" << quint32(clGreen);
        // After a loss the text that stays is "?", since no pass has seen a known mode since then.
        QTest::newRow("6 keeps a ? of a loss") << true << 4 << 6 << "?" << quint32(clBlack);
    }
    void modeName() {
        QFETCH(bool, linkDownBefore);
        QFETCH(int, modeBefore);
        QFETCH(int, mode);
        QFETCH(QString, text);
        QFETCH(quint32, color);
        DevState.Link.LinkAlive = true;
        DevState.Telemetry.DevMode = static_cast<std::uint8_t>(modeBefore);
        Pass();
        if (linkDownBefore) {
            DevState.Link.LinkAlive = false;
            Pass();
            // No pass runs between this and the new mode. One here would write the name of
            // modeBefore again, and the row that expects "?" would find "РУЧНОЙ РЕЖИМ".
            DevState.Link.LinkAlive = true;
        }
        DevState.Telemetry.DevMode = static_cast<std::uint8_t>(mode);
        Pass();
        CompareLabel(W().LabelModeState, text, color);
    }

    // The divider sets the number of decimals: three without one, then two, one and none for 1:5,
    // 1:25 and 1:125. The value 12.3456 gives a different text for each, and 12.346 also shows
    // that it is rounded, not cut.
    void footerAndVolts_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("div5");
        QTest::addColumn<bool>("div25");
        QTest::addColumn<bool>("div125");
        QTest::addColumn<QString>("volts");
        QTest::newRow("no divider") << "C" << false << false << false << "12.346";
        QTest::newRow("1:5") << "C" << true << false << false << "12.35";
        QTest::newRow("1:25") << "C" << false << true << false << "12.3";
        QTest::newRow("1:125") << "C" << false << false << true << "12";
        // With several dividers on, the smallest ratio decides: 1:5 before 1:25 before 1:125.
        QTest::newRow("1:5 and 1:25") << "C" << true << true << false << "12.35";
        QTest::newRow("1:25 and 1:125") << "C" << false << true << true << "12.3";
        QTest::newRow("comma locale") << "ru" << false << false << false << "12,346";
    }
    // Two passes with the same voltage, first with the key open and then closed, to separate what
    // depends on the key from what does not.
    void footerAndVolts() {
        QFETCH(QString, locale);
        QFETCH(bool, div5);
        QFETCH(bool, div25);
        QFETCH(bool, div125);
        QFETCH(QString, volts);
        SetStationLocale(LocaleNamed(locale));
        DevState.Link.LinkAlive = true;
        DevState.Telemetry.Div5On = div5;
        DevState.Telemetry.Div25On = div25;
        DevState.Telemetry.Div125On = div125;
        DevState.Telemetry.UShown = 12.3456f;
        DevState.Telemetry.AdcUShown = 7716;
        // The address in the link caption is taken from this entry, not from DevState.
        W().Edit_Server_IP->setText(QStringLiteral("10.0.0.7"));
        // Taken before the first pass, to show that writing the device address leaves the label's
        // colour alone.
        const std::uint32_t ipColor = FontColor(W().LabelIP);

        DevState.Telemetry.KeyUOn = false;
        Pass();
        QCOMPARE(W().LabelIP->text(), QStringLiteral("Прибор  IP 10.0.0.7"));
        QCOMPARE(FontColor(W().LabelIP), ipColor);
        // The footer shows the voltage whatever the key; the group under "АЦП" and "В" needs the key closed.
        QCOMPARE(W().LabelUState->text(), volts + QStringLiteral(" В"));
        QCOMPARE(W().Label_AdcU->text(), QStringLiteral("?"));
        QCOMPARE(W().Label_U->text(), QStringLiteral("?"));
        CompareLabel(W().Label_KU, QStringLiteral("ОТКЛЮЧЕН"), clRed);

        DevState.Telemetry.KeyUOn = true;
        Pass();
        QCOMPARE(W().Label_AdcU->text(), QStringLiteral("7716"));
        QCOMPARE(W().Label_U->text(), volts);
        CompareLabel(W().Label_KU, QStringLiteral("ВКЛЮЧЕН"), clGreen);
    }

    // Only the middle divider is on, so a label wired to the wrong flag shows up on either side.
    void dividerLabels() {
        DevState.Link.LinkAlive = true;
        DevState.Telemetry.Div25On = true;
        Pass();
        CompareLabel(W().Label_Div5, QStringLiteral("ОТКЛЮЧЕН"), clRed);
        CompareLabel(W().Label_Div25, QStringLiteral("ВКЛЮЧЕН"), clGreen);
        CompareLabel(W().Label_Div125, QStringLiteral("ОТКЛЮЧЕН"), clRed);
    }

    // The percentage is count / 520, with one decimal: 13 gives 2.5. The bar shows how much of the
    // peak has already gone, (peak - count) / peak, cut to a whole percent: 1 of 4 gives 75.
    void eeprom_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("peak");
        QTest::addColumn<QString>("percent");
        QTest::addColumn<int>("progress");
        // With no records the bar goes to 0, although (300 - 0) / 300 would be a full 100.
        QTest::newRow("empty, any peak") << "C" << 0 << 300 << "0.0" << 0;
        QTest::newRow("13") << "C" << 13 << 13 << "2.5" << 0;
        QTest::newRow("13 comma") << "ru" << 13 << 13 << "2,5" << 0;
        QTest::newRow("520 is full") << "C" << 520 << 520 << "100.0" << 0;
        // The percentage may pass 100: 1040 / 520 is shown as 200.0.
        QTest::newRow("1040 unclamped") << "C" << 1040 << 1040 << "200.0" << 0;
        QTest::newRow("1 of 4") << "C" << 1 << 4 << "0.2" << 75;
        // Two thirds are still there, so 33.3 % have gone and the bar shows 33; 2 / 520 is 0.38 %,
        // rounded to 0.4.
        QTest::newRow("2 of 3 truncated") << "C" << 2 << 3 << "0.4" << 33;
        QTest::newRow("1 of 520") << "C" << 1 << 520 << "0.2" << 99;
        // Never reported by the receive loop; the bar must stay in range rather than divide by zero.
        QTest::newRow("peak 0") << "C" << 5 << 0 << "1.0" << 0;
        // The formula would give (2 - 5) / 2, that is -150 %, so the bar is held at 0.
        QTest::newRow("peak below count") << "C" << 5 << 2 << "1.0" << 0;
    }
    void eeprom() {
        QFETCH(QString, locale);
        QFETCH(int, count);
        QFETCH(int, peak);
        QFETCH(QString, percent);
        QFETCH(int, progress);
        SetStationLocale(LocaleNamed(locale));
        DevState.Link.LinkAlive = true;
        DevState.Telemetry.EeRecCount = static_cast<std::uint16_t>(count);
        DevState.Telemetry.EeRecCountMax = static_cast<std::uint16_t>(peak);
        // Starts the bar away from every expected value, so a row that expects 0 proves that the
        // pass wrote it.
        W().ProgressBarEEKp->setValue(50);
        Pass();
        QCOMPARE(W().LabelEEKpCnt->text(), QString::number(count));
        QCOMPARE(W().LabelEEKpCntPnt->text(), percent);
        QCOMPARE(W().ProgressBarEEKp->value(), progress);
    }

    // The first pass sees the three flags as the reset left them, clear, and the second sees them
    // set. The 80 % warning has its own wording, while the two overflows share theirs.
    void eepromAlarms() {
        DevState.Link.LinkAlive = true;
        Pass();
        CompareLabel(W().LabelEEKp80Pnt, QStringLiteral("НЕТ"), clGreen);
        CompareLabel(W().LabelEEKpOvf, QStringLiteral("НЕТ"), clGreen);
        CompareLabel(W().LabelLabelEEKpBftOvf, QStringLiteral("НЕТ"), clGreen);
        DevState.Telemetry.EeFull80 = DevState.Telemetry.EeOverflow = DevState.Telemetry.EeBufOverflow = true;
        Pass();
        CompareLabel(W().LabelEEKp80Pnt, QStringLiteral("ЕСТЬ"), clRed);
        CompareLabel(W().LabelEEKpOvf, QStringLiteral("ПРОИЗОШЛО!"), clRed);
        CompareLabel(W().LabelLabelEEKpBftOvf, QStringLiteral("ПРОИЗОШЛО!"), clRed);
    }

    void coefficientAndExtraLabels() {
        DevState.Link.LinkAlive = true;
        // Four different values that a float holds exactly, so the three decimals are certain and
        // a swapped element shows up.
        DevState.Telemetry.UScaleDev = {625.0f, 125.5f, 25.25f, 5.125f};
        DevState.Telemetry.UEndDev = 890;
        // 2^48 - 1, far above 32 bits, so any narrower step on the way to the label would change
        // the digits.
        DevState.Telemetry.TEndDev = 281474976710655; // all 48 bits
        // Held in seconds and shown in thousandths with one decimal: 0.25 becomes "250.0".
        DevState.Telemetry.FramePeriodAvg = 0.25f;
        DevState.Telemetry.MeasPeriod = 25 * 3600 * TicksPerSecond;
        Pass();
        QCOMPARE(W().Label_UScale->text(), QStringLiteral("625.000"));
        QCOMPARE(W().Label_UScale5->text(), QStringLiteral("125.500"));
        QCOMPARE(W().Label_UScale25->text(), QStringLiteral("25.250"));
        QCOMPARE(W().Label_UScale125->text(), QStringLiteral("5.125"));
        QCOMPARE(W().Label_UEnd->text(), QStringLiteral("890"));
        QCOMPARE(W().Label_TEnd->text(), QStringLiteral("281474976710655"));
        QCOMPARE(W().LabelPntTmStp->text(), QStringLiteral("250.0"));
        // The period is already set, but without a running test its label stays at "?".
        QCOMPARE(W().Label_MesPrd->text(), QStringLiteral("?"));

        // Twenty-five hours show as one o'clock: whole days are dropped.
        DevState.Telemetry.TestRunning = true;
        Pass();
        // FormatTimeOfDay takes a fraction of a day: 25 hours are 1 + 1/24 days, and without the
        // whole day 1/24 is left.
        QCOMPARE(W().Label_MesPrd->text(), FormatTimeOfDay(1.0 / 24.0));
        // The line above uses the same formatter on both sides, so this one checks separately that
        // the hour really appears in the text.
        QVERIFY(W().Label_MesPrd->text().contains(u'1'));
    }

    // The first line of the file, without its line end, must be exactly four digits and equal the
    // typed text character for character. The rows break one of these conditions at a time.
    void accessGate_data() {
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("unlocked");
        QTest::newRow("no file, nothing typed") << false << QByteArray() << "" << false;
        QTest::newRow("no file, digits typed") << false << QByteArray() << "1234" << false;
        // Here file and entry are equal as texts, both empty, and still nothing may be unlocked.
        QTest::newRow("empty file, nothing typed") << true << QByteArray() << "" << false;
        QTest::newRow("right code") << true << QByteArray("4321") << "4321" << true;
        QTest::newRow("right code, LF") << true << QByteArray("4321\n") << "4321" << true;
        QTest::newRow("right code, CRLF") << true << QByteArray("4321\r\n") << "4321" << true;
        // Only the first line counts, so a remark below the code does no harm.
        QTest::newRow("right code, more lines") << true << QByteArray("4321\nremark\n") << "4321" << true;
        QTest::newRow("wrong code") << true << QByteArray("4321") << "4322" << false;
        QTest::newRow("typed with a blank") << true << QByteArray("4321") << "4321 " << false;
        QTest::newRow("typed short") << true << QByteArray("4321") << "432" << false;
        // Entry and file agree in this and the next rows up to the trailing blank; the form of the
        // code alone refuses them, and blanks are not trimmed away.
        QTest::newRow("five digits in file") << true << QByteArray("43210") << "43210" << false;
        QTest::newRow("three digits in file") << true << QByteArray("432\n") << "432" << false;
        QTest::newRow("letter in file") << true << QByteArray("43a1") << "43a1" << false;
        QTest::newRow("blank in file") << true << QByteArray(" 4321") << " 4321" << false;
        QTest::newRow("trailing blank in file") << true << QByteArray("4321 \n") << "4321 " << false;
        QTest::newRow("code on the second line") << true << QByteArray("\n4321") << "4321" << false;
    }
    void accessGate() {
        QFETCH(bool, fileExists);
        QFETCH(QByteArray, file);
        QFETCH(QString, typed);
        QFETCH(bool, unlocked);
        if (fileExists) WriteCodeFile(file);
        DevState.Link.LinkAlive = true;
        W().EditPASSWORD->setText(typed);
        Pass();
        // With the link up, the entry and the automatic button stay usable whatever was typed, so
        // a wrong code can be corrected.
        QVERIFY(W().EditPASSWORD->isEnabled());
        QVERIFY(W().RadioB_AUTO->isEnabled());
        QCOMPARE(W().RadioB_HAND->isEnabled(), unlocked);
        // Typing the code never selects manual mode by itself.
        QVERIFY(W().RadioB_AUTO->isChecked());
        QVERIFY(!W().RadioB_HAND->isChecked());
    }

    // Follows one operator through a matching code, a spoilt one and the matching one again, to
    // show which steps bring manual mode back and which do not.
    void manualModeFollowsTheCode() {
        EnterManualMode();
        for (const QLabel* label : {W().LabelTEST1, W().LabelTEST2, W().LabelTEST4})
            CompareLabel(label, QStringLiteral("ВРУЧНУЮ"), clFuchsia);

        // One digit short, the state of the entry while somebody is deleting the code. A single
        // pass must already leave manual mode.
        W().EditPASSWORD->setText(QStringLiteral("432"));
        Pass();
        QVERIFY(W().RadioB_AUTO->isChecked());
        QVERIFY(!W().RadioB_HAND->isChecked());
        QVERIFY(!W().RadioB_HAND->isEnabled());
        QVERIFY(!W().ButtonKU_On->isEnabled());
        // The test labels change in the same pass as the mode, so they never need a second one to
        // catch up.
        CompareLabel(W().LabelTEST1, QStringLiteral("ОСТАНОВЛЕНО"), clGreen);

        // Automatic mode is forced in every pass while the text does not match.
        W().RadioB_HAND->setChecked(true);
        Pass();
        QVERIFY(W().RadioB_AUTO->isChecked());

        // The right code only unlocks the button again. Automatic mode stays until the operator
        // chooses manual once more.
        W().EditPASSWORD->setText(AccessCode);
        Pass();
        QVERIFY(W().RadioB_HAND->isEnabled());
        QVERIFY(W().RadioB_AUTO->isChecked());
    }

    // A lost link disables the controls but does not undo the operator's choice, in contrast to a
    // code that no longer matches.
    void linkLossKeepsManualMode() {
        EnterManualMode();
        DevState.Link.LinkAlive = false;
        Pass();
        QVERIFY(!W().EditPASSWORD->isEnabled());
        QVERIFY(!W().RadioB_AUTO->isEnabled());
        QVERIFY(!W().RadioB_HAND->isEnabled());
        // Disabled but still checked: this is what lets manual mode go on when the link returns.
        QVERIFY(W().RadioB_HAND->isChecked());
        QVERIFY(!W().ButtonKU_On->isEnabled());
        QVERIFY(!W().ButtonDiv5_On->isEnabled());
        QVERIFY(!W().Edit_UScale->isEnabled());
        QVERIFY(!W().Button_UScale->isEnabled());

        // One pass after the link is back the key can be switched again, without typing the code
        // or choosing the mode anew.
        DevState.Link.LinkAlive = true;
        Pass();
        QVERIFY(W().RadioB_HAND->isChecked());
        QVERIFY(W().RadioB_HAND->isEnabled());
        QVERIFY(W().ButtonKU_On->isEnabled());
    }

    // The file as it stands at each pass counts: an administrator who creates, changes or removes it
    // needs no restart, whether or not the operator types again.
    void codeFileCountsAsItStandsNow() {
        // The code is typed first, with no file to compare it with, so the later change can only
        // come from the file.
        DevState.Link.LinkAlive = true;
        W().EditPASSWORD->setText(AccessCode);
        Pass();
        QVERIFY(!W().RadioB_HAND->isEnabled());

        WriteCodeFile(AccessCode.toLatin1());
        // The entry is not touched before this pass: the new file alone has to unlock the button.
        Pass();
        QVERIFY(W().RadioB_HAND->isEnabled());

        // The typed text is still the old code, so changing the file locks the button until the
        // new one is typed.
        WriteCodeFile("9999\n");
        Pass();
        QVERIFY(!W().RadioB_HAND->isEnabled());
        W().EditPASSWORD->setText(QStringLiteral("9999"));
        Pass();
        QVERIFY(W().RadioB_HAND->isEnabled());

        QVERIFY(QFile::remove(workDir_.filePath(QStringLiteral("AccessCode.bin"))));
        Pass();
        QVERIFY(!W().RadioB_HAND->isEnabled());

        // No working folder, no code.
        WriteCodeFile("9999");
        // The file itself stays in place and the typed text still matches it; only the path to the
        // folder is gone.
        DevState.Files.WorkDir.clear();
        Pass();
        QVERIFY(!W().RadioB_HAND->isEnabled());
        DevState.Files.WorkDir = workDir_.path();
        Pass();
        QVERIFY(W().RadioB_HAND->isEnabled());
    }

    // All four combinations, to show that only the automatic connection setting counts and the
    // link state does not.
    void connectionControls_data() {
        QTest::addColumn<bool>("linkUp");
        QTest::addColumn<bool>("autoConnect");
        QTest::newRow("by hand, link down") << false << false;
        QTest::newRow("by hand, link up") << true << false;
        QTest::newRow("automatic, link down") << false << true;
        QTest::newRow("automatic, link up") << true << true;
    }
    void connectionControls() {
        QFETCH(bool, linkUp);
        QFETCH(bool, autoConnect);
        DevState.Link.LinkAlive = linkUp;
        W().CheckBoxAutoConnect->setChecked(autoConnect);
        Pass();
        QCOMPARE(W().BConnect->isEnabled(), !autoConnect);
        QCOMPARE(W().BDisconnect->isEnabled(), !autoConnect);
        QCOMPARE(W().Edit_Server_IP->isEnabled(), !autoConnect);
    }

    // The key offers the button opposite to its present state. With no divider on, each "on"
    // button is offered; as soon as one is on, only the "off" buttons of those that are on remain,
    // so another cannot be added from here.
    void manualControls_data() {
        QTest::addColumn<bool>("linkUp");
        QTest::addColumn<bool>("manual");
        QTest::addColumn<bool>("keyOn");
        QTest::addColumn<int>("dividers");    // bit 0: 1:5, bit 1: 1:25, bit 2: 1:125
        QTest::addColumn<QString>("offered"); // the key and divider buttons enabled, by short name

        QTest::newRow("automatic") << true << false << false << 0 << "";
        QTest::newRow("automatic, key on, 1:5") << true << false << true << 1 << "";
        QTest::newRow("manual, all off") << true << true << false << 0 << "KU_On Div5_On Div25_On Div125_On";
        QTest::newRow("manual, key on") << true << true << true << 0 << "KU_Off Div5_On Div25_On Div125_On";
        QTest::newRow("manual, 1:5") << true << true << false << 1 << "KU_On Div5_Off";
        QTest::newRow("manual, 1:25") << true << true << false << 2 << "KU_On Div25_Off";
        QTest::newRow("manual, 1:125") << true << true << false << 4 << "KU_On Div125_Off";
        // The telemetry can report two dividers at once; both can then be switched off, and the
        // third still cannot be switched on.
        QTest::newRow("manual, 1:5 and 1:125") << true << true << false << 5 << "KU_On Div5_Off Div125_Off";
        // Manual mode stays chosen here, so it is the link alone that withdraws every button.
        QTest::newRow("manual, link down") << false << true << true << 2 << "";
    }
    void manualControls() {
        QFETCH(bool, linkUp);
        QFETCH(bool, manual);
        QFETCH(bool, keyOn);
        QFETCH(int, dividers);
        QFETCH(QString, offered);
        // Must come before the states below: the helper sets the link up and runs passes of its
        // own.
        if (manual) EnterManualMode();
        DevState.Link.LinkAlive = linkUp;
        DevState.Telemetry.KeyUOn = keyOn;
        DevState.Telemetry.Div5On = dividers & 1;
        DevState.Telemetry.Div25On = dividers & 2;
        DevState.Telemetry.Div125On = dividers & 4;
        Pass();
        QStringList enabled;
        // The order of this list is the order of the names in the "offered" column. The names are
        // the controls' object names without "Button", so ButtonKU_On appears as KU_On.
        for (const QPushButton* button :
             {W().ButtonKU_On, W().ButtonKU_Off, W().ButtonDiv5_On, W().ButtonDiv5_Off, W().ButtonDiv25_On,
              W().ButtonDiv25_Off, W().ButtonDiv125_On, W().ButtonDiv125_Off})
            if (button->isEnabled()) enabled << button->objectName().mid(QStringLiteral("Button").size());
        QCOMPARE(enabled.join(u' '), offered);
    }

    // The controls of the task are open exactly when no test is running. The rows vary the link
    // and the mode as well, to show that neither has a say.
    void taskControlsFollowTheTestOnly_data() {
        QTest::addColumn<bool>("linkUp");
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("mode");
        QTest::newRow("stopped") << true << false << 1;
        QTest::newRow("running") << true << true << 2;
        // The link is down, but the last known state is a running test, so its settings stay
        // locked.
        QTest::newRow("running, link lost") << false << true << 3;
        QTest::newRow("finished") << true << false << 5;
    }
    void taskControlsFollowTheTestOnly() {
        QFETCH(bool, linkUp);
        QFETCH(bool, running);
        QFETCH(int, mode);
        DevState.Link.LinkAlive = linkUp;
        DevState.Telemetry.TestRunning = running;
        DevState.Telemetry.DevMode = static_cast<std::uint8_t>(mode);
        Pass();
        // The list type is written out because combo boxes and line edits are different pointer
        // types, from which a braced list cannot deduce a common one.
        for (const QWidget* control : std::initializer_list<const QWidget*>{
                 W().ComboBoxURange, W().EditDCHSelfEndU, W().EditDCHSelfEndT, W().ComboBoxDCHSelfEndT})
            QCOMPARE(control->isEnabled(), !running);
    }

    // During a test "Файл..." is the way out of readings that wait for a file, and only that.
    void fileOfferedWhileReadingsWaitForOne_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("wait");
        QTest::addColumn<bool>("offered");
        QTest::newRow("running, readings wait for a file") << 2 << int(RecordWait::NoFile) << true;
        // The test has ended but readings still wait, so the button must be offered in mode 5 too.
        QTest::newRow("finished, readings wait for a file") << 5 << int(RecordWait::NoFile) << true;
        QTest::newRow("running, nothing waits") << 2 << int(RecordWait::None) << false;
        QTest::newRow("running, the file cannot be written") << 2 << int(RecordWait::SaveFailed) << false;
        QTest::newRow("running, the file is another station's") << 3 << int(RecordWait::FileBusy) << false;
    }
    // The file name stays empty as init left it. The reason for waiting, not the name, decides
    // whether the button is offered during a test.
    void fileOfferedWhileReadingsWaitForOne() {
        QFETCH(int, mode);
        QFETCH(int, wait);
        QFETCH(bool, offered);
        DevState.Link.LinkAlive = true;
        DevState.Telemetry.DevMode = static_cast<std::uint8_t>(mode);
        // Mode 5 is the finished test, the one row in which the running flag is clear.
        DevState.Telemetry.TestRunning = mode != 5;
        DevState.Link.RecordWaitReason = static_cast<RecordWait>(wait);
        Pass();
        QCOMPARE(W().ButtonSelfRezFile->isEnabled(), offered);
        // The link lost, nothing is offered.
        DevState.Link.LinkAlive = false;
        Pass();
        QVERIFY(!W().ButtonSelfRezFile->isEnabled());
    }

    // The rows follow the order in which the conditions win: link down, then running or finished,
    // then manual mode, then stopped. Start needs the last state together with a results file and
    // two accepted limits.
    void testState_data() {
        QTest::addColumn<bool>("linkUp");
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("manual");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("endU");
        QTest::addColumn<QString>("endT");
        QTest::addColumn<QString>("text");
        QTest::addColumn<quint32>("color");
        QTest::addColumn<bool>("start");
        QTest::addColumn<bool>("stop");
        QTest::addColumn<bool>("fileButton");
        const QString file = QStringLiteral("/tmp/r.txt");
        QTest::newRow("link down") << false << false << 1 << false << file << "1"
                                   << "1"
                                   << "?" << quint32(clBlack) << false << false << false;
        QTest::newRow("running") << true << true << 2 << false << file << "1"
                                 << "1"
                                 << "ВЫПОЛНЯЕТСЯ" << quint32(clRed) << false << true << false;
        // Mode 5 is treated like a running test even with the flag clear: same caption, and only
        // stop is offered.
        QTest::newRow("finished") << true << false << 5 << false << file << "1"
                                  << "1"
                                  << "ВЫПОЛНЯЕТСЯ" << quint32(clRed) << false << true << false;
        QTest::newRow("running beats manual") << true << true << 3 << true << file << "1"
                                              << "1"
                                              << "ВЫПОЛНЯЕТСЯ" << quint32(clRed) << false << true << false;
        // Manual mode withdraws start, stop and the file button together.
        QTest::newRow("manual") << true << false << 4 << true << file << "1"
                                << "1"
                                << "ВРУЧНУЮ" << quint32(clFuchsia) << false << false << false;
        QTest::newRow("stopped, ready") << true << false << 1 << false << file << "1"
                                        << "1"
                                        << "ОСТАНОВЛЕНО" << quint32(clGreen) << true << false << true;
        // Without a file start is refused, but the file button stays open, since that is how one
        // gets chosen.
        QTest::newRow("stopped, no file") << true << false << 1 << false << ""
                                          << "1"
                                          << "1"
                                          << "ОСТАНОВЛЕНО" << quint32(clGreen) << false << false << true;
        // Two volts are refused here while one volt is accepted, so the initial coefficient of the
        // first range has to lie above 500: twice that passes the upper limit of 1000 units.
        QTest::newRow("stopped, end voltage red")
            << true << false << 1 << false << file << "2"
            << "1"
            << "ОСТАНОВЛЕНО" << quint32(clGreen) << false << false << true;
        QTest::newRow("stopped, end time red") << true << false << 1 << false << file << "1"
                                               << "0"
                                               << "ОСТАНОВЛЕНО" << quint32(clGreen) << false << false << true;
    }
    void testState() {
        QFETCH(bool, linkUp);
        QFETCH(bool, running);
        QFETCH(int, mode);
        QFETCH(bool, manual);
        QFETCH(QString, file);
        QFETCH(QString, endU);
        QFETCH(QString, endT);
        QFETCH(QString, text);
        QFETCH(quint32, color);
        QFETCH(bool, start);
        QFETCH(bool, stop);
        QFETCH(bool, fileButton);
        // Comes first because it sets the link up and runs passes; the row's own state is written
        // over that afterwards.
        if (manual) EnterManualMode();
        DevState.Link.LinkAlive = linkUp;
        DevState.Telemetry.TestRunning = running;
        DevState.Telemetry.DevMode = static_cast<std::uint8_t>(mode);
        DevState.Files.SelfRezFileName = file;
        // Index 2 is hours. A unit has to be chosen, because without one an end time of "0" would
        // be accepted and the row with the red time would fail.
        W().ComboBoxDCHSelfEndT->setCurrentIndex(2);
        W().EditDCHSelfEndU->setText(endU);
        W().EditDCHSelfEndT->setText(endT);
        Pass();
        // The labels and buttons numbered 1, 2 and 4 show one and the same test, so all of them
        // must agree.
        for (const QLabel* label : {W().LabelTEST1, W().LabelTEST2, W().LabelTEST4})
            CompareLabel(label, text, color);
        for (const QPushButton* button : {W().ButtonSTART1, W().ButtonSTART2, W().ButtonSTART4})
            QCOMPARE(button->isEnabled(), start);
        for (const QPushButton* button : {W().ButtonSTOP1, W().ButtonSTOP2, W().ButtonSTOP4})
            QCOMPARE(button->isEnabled(), stop);
        QCOMPARE(W().ButtonSelfRezFile->isEnabled(), fileButton);
    }

    // The task value is volts x coefficient, cut to a whole number, and is taken from 10 to 1000.
    // Outside that the task gets 0 and the entry turns red. One volt in the first range gives 1 x
    // 625 = 625.
    void endVoltage_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("range");
        QTest::addColumn<QString>("volts");
        QTest::addColumn<float>("coefficient"); // the device's element the range uses
        QTest::addColumn<int>("adc");
        QTest::addColumn<bool>("valid");
        QTest::newRow("3В, 1 V") << "C" << 0 << "1" << 625.0f << 625 << true;
        QTest::newRow("3В, 2 V above 1000") << "C" << 0 << "2" << 625.0f << 0 << false;
        QTest::newRow("3В, 0.01 V below 10") << "C" << 0 << "0.01" << 625.0f << 0 << false;
        QTest::newRow("3В, 0.016 V") << "C" << 0 << "0.016" << 625.0f << 10 << true;
        // 1.5999 x 625 is 999.94, cut to 999 rather than rounded up to 1000.
        QTest::newRow("3В, truncated") << "C" << 0 << "1.5999" << 625.0f << 999 << true;
        // On a bound only through the single-precision volts (1000.0000149 and 9.9999998 units).
        QTest::newRow("3В, 1.6 V highest") << "C" << 0 << "1.6" << 625.0f << 1000 << true;
        QTest::newRow("15В, 0.08 V lowest") << "C" << 1 << "0.08" << 125.0f << 10 << true;
        // 1.6001 x 625 is 1000.06. The limit is checked before the fraction is cut, otherwise this
        // would pass as 1000.
        QTest::newRow("3В, 1.6001 V above") << "C" << 0 << "1.6001" << 625.0f << 0 << false;
        QTest::newRow("15В, 0.0799 V below") << "C" << 1 << "0.0799" << 125.0f << 0 << false;
        // With nothing selected the index is -1, and the first range and its coefficient are used.
        QTest::newRow("no range is 3В") << "C" << -1 << "1" << 625.0f << 625 << true;
        QTest::newRow("15В uses element 1") << "C" << 1 << "1" << 130.0f << 130 << true;
        QTest::newRow("75В uses element 2") << "C" << 2 << "10" << 26.0f << 260 << true;
        QTest::newRow("370В, lowest") << "C" << 3 << "2" << 5.0f << 10 << true;
        QTest::newRow("370В, highest") << "C" << 3 << "200" << 5.0f << 1000 << true;
        QTest::newRow("370В, above") << "C" << 3 << "200.5" << 5.0f << 0 << false;
        QTest::newRow("empty") << "C" << 0 << "" << 625.0f << 0 << false;
        QTest::newRow("comma in a point locale") << "C" << 0 << "1,5" << 625.0f << 0 << false;
        QTest::newRow("comma locale") << "ru" << 0 << "1,5" << 625.0f << 937 << true;
        QTest::newRow("point in a comma locale") << "ru" << 0 << "1.5" << 625.0f << 0 << false;
        QTest::newRow("coefficient zero") << "C" << 0 << "1" << 0.0f << 0 << false;
        // Every ordered comparison with NaN is false, so a check that only looks for "too low" or
        // "too high" would let this through.
        QTest::newRow("coefficient NaN")
            << "C" << 0 << "1" << std::numeric_limits<float>::quiet_NaN() << 0 << false;
    }
    void endVoltage() {
        QFETCH(QString, locale);
        QFETCH(int, range);
        QFETCH(QString, volts);
        QFETCH(float, coefficient);
        QFETCH(int, adc);
        QFETCH(bool, valid);
        SetStationLocale(LocaleNamed(locale));
        // Index -1 stands for the first range, so it is mapped to element 0 before it can be used
        // as an array index.
        const std::size_t element = range < 0 ? 0 : static_cast<std::size_t>(range);
        DevState.Telemetry.UScaleDev[element] = coefficient;
        // The range chosen decides the coefficient, not the divider the device has switched in.
        DevState.Telemetry.Div125On = true;
        W().ComboBoxURange->setCurrentIndex(range);
        W().EditDCHSelfEndU->setText(volts);
        Pass();
        // The divider flags follow the chosen range even when the voltage is refused. For the
        // first range, or none, all three are clear.
        QCOMPARE(DevState.Task.TaskDiv5, range == 1);
        QCOMPARE(DevState.Task.TaskDiv25, range == 2);
        QCOMPARE(DevState.Task.TaskDiv125, range == 3);
        QCOMPARE(int(DevState.Task.TaskUEnd), adc);
        QCOMPARE(FontColor(W().EditDCHSelfEndU), valid ? clBlack : clRed);
    }

    // Ticks are 15625 x number x seconds in the unit, with the fraction cut: one hour is 15625 x
    // 3600 = 56250000. A refused entry stores 0 and turns red.
    void endTime_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("unit");
        QTest::addColumn<QString>("number");
        QTest::addColumn<qint64>("ticks");
        QTest::addColumn<bool>("valid");
        QTest::newRow("1 ч") << "C" << 2 << "1" << qint64(56250000) << true;
        QTest::newRow("1 с") << "C" << 0 << "1" << qint64(15625) << true;
        QTest::newRow("2 мин") << "C" << 1 << "2" << qint64(1875000) << true;
        // 15625 x 0.3 is 4687.4999999999998 in extended precision; in double it rounds to 4687.5.
        QTest::newRow("0.3 мин, extended precision") << "C" << 1 << "0.3" << qint64(281249) << true;
        QTest::newRow("1 сут") << "C" << 3 << "1" << qint64(1350000000) << true;
        QTest::newRow("1 нед") << "C" << 4 << "1" << qint64(9450000000) << true;
        // A month is a twelfth of a year of 365.25 days, 2629800 seconds.
        QTest::newRow("1 мес") << "C" << 5 << "1" << qint64(41090625000) << true;
        QTest::newRow("570 лет") << "C" << 6 << "570" << qint64(281059875000000) << true;
        // 571 years would be about 281.55 x 10^12 ticks, more than the 281474976710655 that fit
        // into 48 bits; 570 still fit.
        QTest::newRow("571 лет") << "C" << 6 << "571" << qint64(0) << false;
        QTest::newRow("0.05 с below") << "C" << 0 << "0.05" << qint64(0) << false;
        // The lowest time accepted, in any unit, is 0.1 second: 1562.5 ticks, cut to 1562.
        QTest::newRow("0.1 с lowest") << "C" << 0 << "0.1" << qint64(1562) << true;
        QTest::newRow("highest с") << "C" << 0 << "18014398509.4" << qint64(281474976709375) << true;
        // One tenth of a second more would be 281474976710937.5 ticks, already past 48 bits.
        QTest::newRow("above highest с") << "C" << 0 << "18014398509.5" << qint64(0) << false;
        QTest::newRow("highest лет") << "C" << 6 << "570.8418418827795" << qint64(281474976709375) << true;
        QTest::newRow("lowest лет") << "C" << 6 << "3.1688087814028953e-09" << qint64(1562) << true;
        QTest::newRow("0 with a unit") << "C" << 3 << "0" << qint64(0) << false;
        QTest::newRow("empty with a unit") << "C" << 2 << "" << qint64(0) << false;
        QTest::newRow("comma in a point locale") << "C" << 2 << "1,5" << qint64(0) << false;
        QTest::newRow("comma locale") << "ru" << 2 << "1,5" << qint64(84375000) << true;
        QTest::newRow("point in a comma locale") << "ru" << 2 << "1.5" << qint64(0) << false;
        // Without a unit a number cannot be converted, so the task keeps its old value and the
        // entry stays black. Zero or an empty entry without a unit instead sets the task to 0, as
        // the next two rows show.
        QTest::newRow("no unit keeps the task") << "C" << -1 << "5" << qint64(777) << true;
        QTest::newRow("no unit, 0") << "C" << -1 << "0" << qint64(0) << true;
        QTest::newRow("no unit, empty") << "C" << -1 << "" << qint64(0) << true;
    }
    void endTime() {
        QFETCH(QString, locale);
        QFETCH(int, unit);
        QFETCH(QString, number);
        QFETCH(qint64, ticks);
        QFETCH(bool, valid);
        SetStationLocale(LocaleNamed(locale));
        // A value that no row computes, so a kept task can be told from one that was written, even
        // when 0 was written.
        DevState.Task.TaskTEnd = 777;
        W().ComboBoxDCHSelfEndT->setCurrentIndex(unit);
        W().EditDCHSelfEndT->setText(number);
        Pass();
        QCOMPARE(qint64(DevState.Task.TaskTEnd), ticks);
        QCOMPARE(FontColor(W().EditDCHSelfEndT), valid ? clBlack : clRed);
    }

    // Where the compiler's long double is the x87 format, it is the reference for the integer product:
    // typed decimals of up to five characters and numbers spread over each unit's whole range.
    void endTimeTicksAsTheExtendedFormat() {
        // A 64-bit significand marks the x87 format. Elsewhere long double rounds differently and
        // could not serve as the reference.
        if constexpr (std::numeric_limits<long double>::digits != 64)
            QSKIP("long double is not the 64-bit-significand extended format here");
        const double seconds[] = {1.0, 60.0, 3600.0, 86400.0, 604800.0, 2629800.0, 31557600.0};
        // The fixed seed gives the same numbers in every run, so a failure can be repeated.
        QRandomGenerator random(48);
        int compared = 0;
        for (const double s : seconds) {
            QList<double> numbers;
            // 1000 whole parts with 8 endings give 8000 typed numbers for each unit, chosen among
            // decimals that binary cannot hold exactly.
            for (int whole = 0; whole < 1000; ++whole)
                for (const char* fraction : {"", ".1", ".3", ".7", ".15", ".35", ".05", ".95"})
                    numbers.append(QString("%1%2").arg(whole).arg(fraction).toDouble());
            // Drawing the logarithm spreads the numbers evenly over all magnitudes. Drawn directly
            // from 0.1 to 18014398509.4 seconds, hardly any would be short times.
            const double low = std::log(0.1 / s), high = std::log(18014398509.4 / s);
            for (int i = 0; i < 20000; ++i)
                numbers.append(std::exp(low + (high - low) * random.generateDouble()));
            for (const double n : numbers) {
                // Drops typed numbers outside the unit's limits, such as 0 or 999 years, and
                // random ones that exp has rounded just past an end.
                if (n < 0.1 / s || n > 18014398509.4 / s) continue;
                // The first product is already formed in long double and the cast cuts the
                // fraction. Multiplying n by s in double first would round too early and spoil the
                // reference.
                const auto reference = static_cast<std::int64_t>(15625.0L * static_cast<long double>(n) * s);
                // The number is printed with 17 significant digits, enough to recover exactly the
                // double that failed.
                if (EndTimeTicks(n, s) != reference)
                    QFAIL(qPrintable(QString("%1 x %2 s: %3 ticks, the extended format gives %4")
                                         .arg(n, 0, 'g', 17)
                                         .arg(s)
                                         .arg(EndTimeTicks(n, s))
                                         .arg(reference)));
                ++compared;
            }
        }
        // Seven units with 20000 random numbers each make 140000 before filtering. The limit keeps
        // the test from passing when the filter has dropped nearly everything.
        QVERIFY(compared > 100000);
    }

    // Accepted values run from 1 to 1000, both included. CoefficientValue only reads the text: 0.5
    // comes back as it is and is refused later, while -1 stands for text that is no number.
    void coefficientEntry_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<float>("value");
        QTest::addColumn<bool>("valid");
        QTest::newRow("1000") << "C"
                              << "1000" << 1000.0f << true;
        QTest::newRow("1000.5") << "C"
                                << "1000.5" << 1000.5f << false;
        QTest::newRow("1") << "C"
                           << "1" << 1.0f << true;
        QTest::newRow("0.5") << "C"
                             << "0.5" << 0.5f << false;
        // Floats near 1000 lie about 0.00006 apart, so 1000.00001 becomes exactly 1000 and is
        // accepted.
        QTest::newRow("single precision") << "C"
                                          << "1000.00001" << 1000.0f << true;
        QTest::newRow("empty") << "C"
                               << "" << -1.0f << false;
        QTest::newRow("comma in a point locale") << "C"
                                                 << "2,5" << -1.0f << false;
        QTest::newRow("comma locale") << "ru"
                                      << "2,5" << 2.5f << true;
    }
    void coefficientEntry() {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QFETCH(float, value);
        QFETCH(bool, valid);
        SetStationLocale(LocaleNamed(locale));
        QCOMPARE(CoefficientValue(text), value);

        EnterManualMode();
        // Taken after manual mode is on, because the passes in the helper already copy accepted
        // entries into these values.
        const std::array<float, 4> before = DevState.Task.UScaleSet;
        W().Edit_UScale25->setText(text);
        Pass();
        QCOMPARE(FontColor(W().Edit_UScale25), valid ? clBlack : clRed);
        QCOMPARE(W().Button_UScale25->isEnabled(), valid);
        // A refused entry leaves the last accepted coefficient in place instead of writing 0 or
        // the refused number.
        QCOMPARE(DevState.Task.UScaleSet[2], valid ? value : before[2]);
    }

    void coefficientsInManualMode() {
        EnterManualMode();
        W().Edit_UScale->setText(QStringLiteral("600"));
        W().Edit_UScale5->setText(QStringLiteral("0.5"));
        W().Edit_UScale25->setText(QStringLiteral("30"));
        W().Edit_UScale125->setText(QString());
        // Written after the helper's passes and different from the entries, so the next pass shows
        // which elements it took: 600 and 30 are accepted, while 0.5 and the empty entry leave 2
        // and 4.
        DevState.Task.UScaleSet = {1.0f, 2.0f, 3.0f, 4.0f};
        Pass();
        for (const QLineEdit* edit :
             {W().Edit_UScale, W().Edit_UScale5, W().Edit_UScale25, W().Edit_UScale125})
            QVERIFY(edit->isEnabled());
        QCOMPARE(DevState.Task.UScaleSet, (std::array<float, 4>{600.0f, 2.0f, 30.0f, 4.0f}));
        QVERIFY(W().Button_UScale->isEnabled());
        QVERIFY(!W().Button_UScale5->isEnabled());
        QVERIFY(W().Button_UScale25->isEnabled());
        QVERIFY(!W().Button_UScale125->isEnabled());
        QCOMPARE(FontColor(W().Edit_UScale125), clRed);

        // The set value follows the entry continuously while manual mode is on.
        W().Edit_UScale25->setText(QStringLiteral("31"));
        Pass();
        QCOMPARE(DevState.Task.UScaleSet[2], 31.0f);
    }

    void coefficientsLockedInAutomaticMode() {
        EnterManualMode();
        // The code still matches, so what locks the entries here is the chosen mode and not the
        // access gate.
        W().RadioB_AUTO->setChecked(true);
        DevState.Task.UScaleSet = {1.0f, 2.0f, 3.0f, 4.0f};
        W().Edit_UScale->setText(QStringLiteral("600"));
        W().Edit_UScale5->setText(QStringLiteral("0.5"));
        Pass();
        // Recoloured, but neither offered nor taken.
        QCOMPARE(FontColor(W().Edit_UScale), clBlack);
        QCOMPARE(FontColor(W().Edit_UScale5), clRed);
        QCOMPARE(DevState.Task.UScaleSet, (std::array<float, 4>{1.0f, 2.0f, 3.0f, 4.0f}));
        for (const QWidget* control : std::initializer_list<const QWidget*>{
                 W().Edit_UScale, W().Edit_UScale5, W().Edit_UScale25, W().Edit_UScale125, W().Button_UScale,
                 W().Button_UScale5, W().Button_UScale25, W().Button_UScale125})
            QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
    }

    // No link and no manual mode: the colour still follows the text, because it depends on the
    // number alone.
    void coefficientsRecolouredWithTheLinkDown() {
        W().Edit_UScale125->setText(QStringLiteral("1001"));
        Pass();
        QCOMPARE(FontColor(W().Edit_UScale125), clRed);
        QCOMPARE(FontColor(W().Edit_UScale), clBlack);
    }

    void resultsFileLabel() {
        Pass();
        QCOMPARE(W().LabelSelfRezFile->text(), QStringLiteral("Файл не выбран!"));

        DevState.Files.SelfRezFileName = QStringLiteral("C:\\r.txt");
        Pass();
        QCOMPARE(W().LabelSelfRezFile->text(), QStringLiteral("C:\\r.txt"));

        // Two folders of 40 characters make the path far too wide for the label in any ordinary
        // font.
        const QString longPath = QStringLiteral("C:\\") + QString(40, u'x') + QStringLiteral("\\") +
                                 QString(40, u'y') + QStringLiteral("\\run7.txt");
        DevState.Files.SelfRezFileName = longPath;
        Pass();
        QLabel reference;
        // The refresh measures with the font of LabelTstFName, not with the label that shows the
        // result, so the reference has to copy that font.
        reference.setFont(W().LabelTstFName->font());
        const QString expected = ShortenPathForLabel(&reference, longPath, 224);
        // If the path fitted, the comparison below would also hold without any shortening, so this
        // makes sure it was needed.
        QVERIFY(expected != longPath);
        QCOMPARE(W().LabelSelfRezFile->text(), expected);
        // Another pass with nothing changed must give the same text; measuring or remembering the
        // last answer must not alter it.
        Pass();
        QCOMPARE(W().LabelSelfRezFile->text(), expected);

        // A different font measures differently: the label follows it.
        QFont wide = W().LabelTstFName->font();
        // pixelSize is -1 for a font given in points, so a fixed 30 is used there instead of
        // doubling a negative size.
        wide.setPixelSize(wide.pixelSize() > 0 ? wide.pixelSize() * 2 : 30);
        W().LabelTstFName->setFont(wide);
        reference.setFont(wide);
        Pass();
        QCOMPARE(W().LabelSelfRezFile->text(), ShortenPathForLabel(&reference, longPath, 224));

        // Clearing the name must bring back the text for no file, not leave the last path
        // standing.
        DevState.Files.SelfRezFileName.clear();
        Pass();
        QCOMPARE(W().LabelSelfRezFile->text(), QStringLiteral("Файл не выбран!"));
    }

    // Three different colours, so a mix-up shows. The points on the chart have no setting of their
    // own: their outline takes the line colour and their filling the background colour.
    void chartAppearance() {
        DevState.Appearance.ChartBackColor = 0x112233;
        DevState.Appearance.ChartGridColor = 0x445566;
        DevState.Appearance.ChartLineColor = 0x778899;
        W().CheckBoxChartCHDCHPoins->setChecked(false);
        Pass();
        const ChartWidget* chart = W().ChartCHDCH;
        QVERIFY(!chart->PointerVisible());
        QCOMPARE(chart->BackColor(), 0x112233u);
        // A single setting colours every grid pen, so all of them are checked and not just the
        // first.
        for (int pen = 0; pen < ChartWidget::GridPenCount; ++pen)
            QCOMPARE(chart->GridColor(static_cast<ChartWidget::GridPen>(pen)), 0x445566u);
        QCOMPARE(chart->SeriesColor(), 0x778899u);
        QCOMPARE(chart->PointerPenColor(), 0x778899u);
        QCOMPARE(chart->PointerBrushColor(), 0x112233u);
        QCOMPARE(W().PanelColor_ChartBackGround->Color(), 0x112233u);
        QCOMPARE(W().PanelColor_ChartGrid->Color(), 0x445566u);
        QCOMPARE(W().PanelColorLineSeriesCHDCHU->Color(), 0x778899u);

        // Changed after a first pass, to show that the refresh follows the settings again and does
        // not only apply them once.
        DevState.Appearance.ChartGridColor = 0x0000FF;
        W().CheckBoxChartCHDCHPoins->setChecked(true);
        Pass();
        QVERIFY(chart->PointerVisible());
        for (int pen = 0; pen < ChartWidget::GridPenCount; ++pen)
            QCOMPARE(chart->GridColor(static_cast<ChartWidget::GridPen>(pen)), 0x0000FFu);
        QCOMPARE(W().PanelColor_ChartGrid->Color(), 0x0000FFu);
    }

    // Only the form of the answer can be checked, since the address differs from machine to
    // machine and may be empty.
    void pcAddress() {
        Pass();
        QVERIFY(W().Label_Client_IP->text().startsWith(PcPrefix));
        // The answer comes later, so this keeps the event loop running until it is there, for at
        // most ten seconds. The next pass then writes it into the label.
        QTRY_VERIFY_WITH_TIMEOUT(!refresh_->PcAddress().Pending(), 10000);
        Pass();
        const QString address = refresh_->PcAddress().Current();
        QCOMPARE(W().Label_Client_IP->text(), PcPrefix + address);
        if (!address.isEmpty()) QCOMPARE(QHostAddress(address).protocol(), QAbstractSocket::IPv4Protocol);
        // Passes do not ask again until the answer is old.
        Pass();
        // With an answer just received, a further pass must not start a new request.
        QVERIFY(!refresh_->PcAddress().Pending());
    }
};

// With Qt Widgets in use this macro creates a QApplication, which the controls need before they
// can be built. The moc include after it is required because the class with Q_OBJECT is defined in
// a source file.
QTEST_MAIN(TestStatusRefresh)
#include "test_statusrefresh.moc"
