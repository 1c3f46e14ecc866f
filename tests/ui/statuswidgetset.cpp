/*
 * Builds one window full of named Qt widgets for tests and hands them out as plain pointers in a
 * StatusWidgets struct. The constructor creates the window first, then fills the struct group by
 * group through small factory helpers that set the parent, object name, enabled state and starting
 * text. The window owns its widgets through Qt parentage, so the pointers are good only while the
 * StatusWidgetSet lives. No signals are connected and nothing is shown here, and a QApplication
 * must exist before a set is constructed.
 */
#include "tests/ui/statuswidgetset.h"

#include "chart/chartwidget.h"
#include "platform/swatch.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

namespace {

// The parent deletes the new widget, so callers keep the raw pointer and must not delete it. T
// needs a constructor that accepts just a QWidget parent.
template <typename T> T* Make(QWidget* parent, const QString& name, bool enabled = true) {
    auto* widget = new T(parent);
    widget->setObjectName(name);
    widget->setEnabled(enabled);
    return widget;
}

QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& caption = {}) {
    auto* label = Make<QLabel>(parent, name);
    label->setText(caption);
    return label;
}

// The enabled flag blocks only user input: setText still works on a disabled entry, so both kinds
// start with "1".
QLineEdit* MakeEntry(QWidget* parent, const QString& name, bool enabled) {
    auto* edit = Make<QLineEdit>(parent, name, enabled);
    edit->setText(QStringLiteral("1"));
    return edit;
}

// Leaves text showing with no item selected, so currentIndex() is -1 while currentText() gives the
// first item. The list must not be empty, because front() is read.
QComboBox* MakeCombo(QWidget* parent, const QString& name, const QStringList& items) {
    auto* combo = Make<QComboBox>(parent, name);
    combo->setEditable(true);
    combo->addItems(items);
    // Adding items to an empty combo selects the first one, so the selection is cleared
    // afterwards. Clearing it also empties the edit field, which is why the text is set last.
    combo->setCurrentIndex(-1);
    combo->setEditText(items.front());
    return combo;
}

} // namespace

StatusWidgetSet::StatusWidgetSet() : window_(std::make_unique<QWidget>()) {
    QWidget* win = window_.get();
    win->resize(613, 599);
    // As on the window: a button-coloured face, which changes the role labels draw their text with.
    win->setBackgroundRole(QPalette::Button);
    // A reference, not a copy: each assignment below fills the member itself.
    StatusWidgets& w = Widgets;
    w.Window = win;

    w.LabelIP = MakeLabel(win, "LabelIP");
    w.LabelUState = MakeLabel(win, "LabelUState");
    w.LabelModeState = MakeLabel(win, "LabelModeState");
    w.Label_Qwelt_1 = MakeLabel(win, "Label_Qwelt_1", "AB");
    // There is no layout, so positions are relative to the window: this label and the next sit 20
    // pixels apart, 24 above the bottom edge of 599. Widgets that are not moved stay at their
    // parent's top left corner.
    w.Label_Qwelt_1->move(520, 575);
    w.Label_Qwelt_2 = MakeLabel(win, "Label_Qwelt_2", "CD");
    w.Label_Qwelt_2->move(540, 575);

    w.Edit_Server_IP = Make<QLineEdit>(win, "Edit_Server_IP");
    w.Label_Client_IP = MakeLabel(win, "Label_Client_IP", "IP ПК:");
    w.BConnect = Make<QPushButton>(win, "BConnect", false);
    w.BDisconnect = Make<QPushButton>(win, "BDisconnect", false);
    w.CheckBoxAutoConnect = Make<QCheckBox>(win, "CheckBoxAutoConnect");

    // The two mode buttons exclude each other, as in their group box on the window.
    auto* modeGroup = Make<QWidget>(win, "GroupBox1");
    w.EditPASSWORD = Make<QLineEdit>(modeGroup, "EditPASSWORD");
    w.EditPASSWORD->setEchoMode(QLineEdit::Password);
    // Radio buttons exclude each other only among siblings, so both must keep modeGroup as their
    // parent.
    w.RadioB_AUTO = Make<QRadioButton>(modeGroup, "RadioB_AUTO");
    w.RadioB_AUTO->setChecked(true);
    // Disabled for the user, yet setChecked(true) from code still works and unchecks RadioB_AUTO.
    w.RadioB_HAND = Make<QRadioButton>(modeGroup, "RadioB_HAND", false);

    w.ButtonKU_On = Make<QPushButton>(win, "ButtonKU_On", false);
    w.ButtonKU_Off = Make<QPushButton>(win, "ButtonKU_Off", false);
    w.Label_KU = MakeLabel(win, "Label_KU");

    w.Label_Div5 = MakeLabel(win, "Label_Div5");
    w.Label_Div25 = MakeLabel(win, "Label_Div25");
    w.Label_Div125 = MakeLabel(win, "Label_Div125");
    w.ButtonDiv5_On = Make<QPushButton>(win, "ButtonDiv5_On", false);
    w.ButtonDiv5_Off = Make<QPushButton>(win, "ButtonDiv5_Off", false);
    w.ButtonDiv25_On = Make<QPushButton>(win, "ButtonDiv25_On", false);
    w.ButtonDiv25_Off = Make<QPushButton>(win, "ButtonDiv25_Off", false);
    w.ButtonDiv125_On = Make<QPushButton>(win, "ButtonDiv125_On", false);
    w.ButtonDiv125_Off = Make<QPushButton>(win, "ButtonDiv125_Off", false);

    w.LabelEEKpCnt = MakeLabel(win, "LabelEEKpCnt");
    w.LabelEEKpCntPnt = MakeLabel(win, "LabelEEKpCntPnt");
    w.LabelEEKp80Pnt = MakeLabel(win, "LabelEEKp80Pnt");
    w.LabelEEKpOvf = MakeLabel(win, "LabelEEKpOvf");
    w.LabelLabelEEKpBftOvf = MakeLabel(win, "LabelLabelEEKpBftOvf");
    w.ProgressBarEEKp = Make<QProgressBar>(win, "ProgressBarEEKp");
    // QProgressBar ignores values outside its range: setValue(101) would leave the old value
    // standing.
    w.ProgressBarEEKp->setRange(0, 100);

    w.Label_AdcU = MakeLabel(win, "Label_AdcU");
    w.Label_U = MakeLabel(win, "Label_U");
    w.Edit_UScale = MakeEntry(win, "Edit_UScale", false);
    w.Edit_UScale5 = MakeEntry(win, "Edit_UScale5", false);
    w.Edit_UScale25 = MakeEntry(win, "Edit_UScale25", false);
    w.Edit_UScale125 = MakeEntry(win, "Edit_UScale125", false);
    w.Button_UScale = Make<QPushButton>(win, "Button_UScale", false);
    w.Button_UScale5 = Make<QPushButton>(win, "Button_UScale5", false);
    w.Button_UScale25 = Make<QPushButton>(win, "Button_UScale25", false);
    w.Button_UScale125 = Make<QPushButton>(win, "Button_UScale125", false);
    w.Label_UScale = MakeLabel(win, "Label_UScale", "158.2347");
    w.Label_UScale5 = MakeLabel(win, "Label_UScale5", "158.2347");
    w.Label_UScale25 = MakeLabel(win, "Label_UScale25", "158.2347");
    w.Label_UScale125 = MakeLabel(win, "Label_UScale125", "158.2347");

    w.LabelTEST4 = MakeLabel(win, "LabelTEST4");
    w.ButtonSTART4 = Make<QPushButton>(win, "ButtonSTART4");
    w.ButtonSTOP4 = Make<QPushButton>(win, "ButtonSTOP4");

    w.Label_UEnd = MakeLabel(win, "Label_UEnd");
    w.Label_TEnd = MakeLabel(win, "Label_TEnd");
    w.Label_Time = MakeLabel(win, "Label_Time");
    w.LabelPntTmStp = MakeLabel(win, "LabelPntTmStp");
    w.Label_MesPrd = MakeLabel(win, "Label_MesPrd");

    w.ComboBoxURange = MakeCombo(win, "ComboBoxURange", {"3В", "15В", "75В", "370В"});
    w.EditDCHSelfEndU = MakeEntry(win, "EditDCHSelfEndU", true);
    w.EditDCHSelfEndT = MakeEntry(win, "EditDCHSelfEndT", true);
    w.ComboBoxDCHSelfEndT =
        MakeCombo(win, "ComboBoxDCHSelfEndT", {"с", "мин", "ч", "сут", "нед", "мес", "лет"});
    // Replaces the "с" that MakeCombo put in the field. Only the text changes: currentIndex()
    // stays -1, although "ч" is item 2 of the list.
    w.ComboBoxDCHSelfEndT->setEditText(QStringLiteral("ч"));
    w.LabelTEST1 = MakeLabel(win, "LabelTEST1");
    w.ButtonSTART1 = Make<QPushButton>(win, "ButtonSTART1");
    w.ButtonSTOP1 = Make<QPushButton>(win, "ButtonSTOP1");
    w.LabelSelfRezFile = MakeLabel(win, "LabelSelfRezFile", "Файл не выбран!");
    w.LabelTstFName = MakeLabel(win, "LabelTstFName", "Файл не выбран!");
    // An explicit hide outlasts showing the window, which would otherwise show this label with its
    // siblings.
    w.LabelTstFName->hide();
    w.ButtonSelfRezFile = Make<QPushButton>(win, "ButtonSelfRezFile");

    w.LabelTEST2 = MakeLabel(win, "LabelTEST2");
    w.ButtonSTART2 = Make<QPushButton>(win, "ButtonSTART2");
    w.ButtonSTOP2 = Make<QPushButton>(win, "ButtonSTOP2");
    w.ChartCHDCH = Make<ChartWidget>(win, "ChartCHDCH");
    w.CheckBoxChartCHDCHPoins = Make<QCheckBox>(win, "CheckBoxChartCHDCHPoins");
    w.PanelColor_ChartBackGround = Make<ColorSwatch>(win, "PanelColor_ChartBackGround");
    w.PanelColor_ChartGrid = Make<ColorSwatch>(win, "PanelColor_ChartGrid");
    w.PanelColorLineSeriesCHDCHU = Make<ColorSwatch>(win, "PanelColorLineSeriesCHDCHU");
}

// Destroying window_ deletes the whole widget tree, and every pointer copied out of Widgets
// dangles from then on.
StatusWidgetSet::~StatusWidgetSet() = default;
