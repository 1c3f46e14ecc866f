#include "ui/enabling.h"

#include "link/devicestate.h"
#include "ui/accesscode.h"
#include "ui/statuswidgets.h"
#include "ui/widgetwrite.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

bool ManualMode(const StatusWidgets& w) {
    return w.RadioB_HAND->isChecked();
}

} // namespace

TestCase CurrentTestCase(const StatusWidgets& w) {
    if (!DevState.Link.LinkAlive) return TestCase::LinkDown;
    if (DevState.Telemetry.TestRunning || DevState.Telemetry.DevMode == 5) return TestCase::Running;
    if (ManualMode(w)) return TestCase::Manual;
    return TestCase::Stopped;
}

void ApplyConnectionControls(const StatusWidgets& w) {
    const bool byHand = !w.CheckBoxAutoConnect->isChecked();
    WriteEnabled(w.BConnect, byHand);
    WriteEnabled(w.BDisconnect, byHand);
    WriteEnabled(w.Edit_Server_IP, byHand);
}

void ApplyAccessGate(const StatusWidgets& w) {
    if (!DevState.Link.LinkAlive) {
        // The checked states stay, so manual mode resumes when the link returns with the code still typed.
        WriteEnabled(w.EditPASSWORD, false);
        WriteEnabled(w.RadioB_AUTO, false);
        WriteEnabled(w.RadioB_HAND, false);
        return;
    }
    WriteEnabled(w.EditPASSWORD, true);
    WriteEnabled(w.RadioB_AUTO, true);
    if (AccessCodeMatches(w.EditPASSWORD->text())) {
        WriteEnabled(w.RadioB_HAND, true);
        return;
    }
    if (!w.RadioB_AUTO->isChecked()) w.RadioB_AUTO->setChecked(true);
    WriteEnabled(w.RadioB_HAND, false);
}

void ApplyKeyButtons(const StatusWidgets& w) {
    const bool offered = DevState.Link.LinkAlive && ManualMode(w);
    WriteEnabled(w.ButtonKU_On, offered && !DevState.Telemetry.KeyUOn);
    WriteEnabled(w.ButtonKU_Off, offered && DevState.Telemetry.KeyUOn);
}

void ApplyCoefficientControls(const StatusWidgets& w, const std::array<float, 4>& values) {
    const std::array<QLineEdit*, 4> edits{w.Edit_UScale, w.Edit_UScale5, w.Edit_UScale25, w.Edit_UScale125};
    const std::array<QPushButton*, 4> buttons{w.Button_UScale, w.Button_UScale5, w.Button_UScale25,
                                              w.Button_UScale125};
    // Automatic mode locks them like the key and divider buttons, so a coefficient cannot be sent
    // without the access code.
    const bool offered = DevState.Link.LinkAlive && ManualMode(w);
    for (QLineEdit* edit : edits)
        WriteEnabled(edit, offered);
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const bool valid = offered && EntryValid(edits[i]);
        if (valid) DevState.Task.UScaleSet[i] = values[i];
        WriteEnabled(buttons[i], valid);
    }
}

void ApplyDividerButtons(const StatusWidgets& w) {
    const bool offered = DevState.Link.LinkAlive && ManualMode(w);
    // Only one divider at a time: switching one on is offered only while all three are off.
    const bool noneOn =
        !DevState.Telemetry.Div5On && !DevState.Telemetry.Div25On && !DevState.Telemetry.Div125On;
    WriteEnabled(w.ButtonDiv5_On, offered && noneOn);
    WriteEnabled(w.ButtonDiv5_Off, offered && DevState.Telemetry.Div5On);
    WriteEnabled(w.ButtonDiv25_On, offered && noneOn);
    WriteEnabled(w.ButtonDiv25_Off, offered && DevState.Telemetry.Div25On);
    WriteEnabled(w.ButtonDiv125_On, offered && noneOn);
    WriteEnabled(w.ButtonDiv125_Off, offered && DevState.Telemetry.Div125On);
}

void ApplyTaskControls(const StatusWidgets& w) {
    // The task stays locked for the whole test, also while the link is down.
    const bool open = !DevState.Telemetry.TestRunning;
    WriteEnabled(w.ComboBoxURange, open);
    WriteEnabled(w.EditDCHSelfEndU, open);
    WriteEnabled(w.EditDCHSelfEndT, open);
    WriteEnabled(w.ComboBoxDCHSelfEndT, open);
}

void ApplyTestButtons(const StatusWidgets& w, TestCase testCase) {
    const bool stopped = testCase == TestCase::Stopped;
    const bool start = stopped && !DevState.Files.SelfRezFileName.isEmpty() &&
                       EntryValid(w.EditDCHSelfEndU) && EntryValid(w.EditDCHSelfEndT);
    const bool stop = testCase == TestCase::Running;
    // During a test a file is offered only while readings wait for one (after a restart without its
    // file, say): they are taken into the file chosen, nothing of the test is replaced.
    const bool waitsForFile =
        testCase == TestCase::Running && DevState.Link.RecordWaitReason == RecordWait::NoFile;
    WriteEnabled(w.ButtonSelfRezFile, stopped || waitsForFile);
    for (QPushButton* button : {w.ButtonSTART1, w.ButtonSTART2, w.ButtonSTART4})
        WriteEnabled(button, start);
    for (QPushButton* button : {w.ButtonSTOP1, w.ButtonSTOP2, w.ButtonSTOP4})
        WriteEnabled(button, stop);
}
