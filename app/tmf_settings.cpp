#include "settings_state.h"
#include "tmf.h"
#include "ui_tmf.h"

#include "devicestate.h"
#include "messagebox.h"
#include "savefile.h"
#include "settingsfile.h"

#include <QDir>
#include <QFileInfo>

#include <cstdint>
#include <optional>

namespace {

void ShowSettingsMessage(SettingsState& state, const QString& text) {
    if (state.OpenMessages.contains(text)) return;
    state.OpenMessages.append(text);
    ShowMessage(text);
    state.OpenMessages.removeOne(text);
}

// Selecting in a combo box rewrites its text even when the index stays, which would wipe the text
// shown with no item selected ("3В", "ч"); so only a different index is applied.
void SelectItem(QComboBox& box, int index) {
    if (box.currentIndex() != index) box.setCurrentIndex(index);
}

// Applies the lines of Memo_Settings in file order, each before the next is read, so the lines before
// a bad one keep their effect. False at the first line that is missing or, where an integer belongs,
// holds anything else. Indices and colours go in as they are: an index out of range leaves a combo
// box with no item selected, and a tab index out of range leaves the tab as it is.
// The end time's unit is what the instrument gets; a box showing "ч" with no item behind it would send
// the end time of some earlier pass instead. With none selected (a first start, -1 or an index out of
// range stored) the unit shown, or "ч", is the one selected.
void SelectShownUnit(QComboBox& unit) {
    if (unit.currentIndex() >= 0) return;
    const int named = unit.findText(unit.currentText(), Qt::MatchFixedString | Qt::MatchCaseSensitive);
    unit.setCurrentIndex(named >= 0 ? named : unit.findText(QStringLiteral("ч")));
}

bool ApplySettingsLines(TMF& window) {
    Ui::TMF& ui = *window.ui;
    for (int i = 0; i < SettingsLineCount; ++i) {
        if (i >= ui.Memo_Settings->Count()) return false;
        const QString line = ui.Memo_Settings->Line(i);
        std::optional<int> number;
        if (!IsSettingsTextLine(i)) {
            number = ParseSettingsInt(line);
            if (!number) return false;
        }
        switch (i) {
        case 0:
            ui.Edit_Server_IP->setText(line);
            break;
        case 1:
            ui.CheckBoxAutoConnect->setChecked(*number != 0);
            break;
        case 2:
            SelectItem(*ui.ComboBoxURange, *number);
            break;
        case 3:
            ui.EditDCHSelfEndU->setText(line);
            break;
        case 4:
            ui.EditDCHSelfEndT->setText(line);
            break;
        case 5:
            SelectItem(*ui.ComboBoxDCHSelfEndT, *number);
            break;
        case 6:
            // As a click would: the chart follows the mark only when it changes.
            if (ui.CheckBoxChartCHDCHPoins->isChecked() != (*number != 0)) {
                ui.CheckBoxChartCHDCHPoins->setChecked(*number != 0);
                window.CheckBoxChartCHDCHPoinsClick();
            }
            break;
        case 7:
            DevState.Appearance.ChartBackColor = static_cast<std::uint32_t>(*number);
            break;
        case 8:
            DevState.Appearance.ChartGridColor = static_cast<std::uint32_t>(*number);
            break;
        case 9:
            DevState.Appearance.ChartLineColor = static_cast<std::uint32_t>(*number);
            break;
        case 10:
            DevState.Files.SelfRezFileName = line;
            break;
        case 11:
            ui.PageControl->setCurrentIndex(*number);
            break;
        }
    }
    return true;
}

QString ColorText(std::uint32_t color) {
    return QString::number(static_cast<std::int32_t>(color));
}

} // namespace

void TMF::InitSettings() {
    settings_ = std::make_unique<SettingsState>();
}

void TMF::LoadSettings() {
    // Taken once: a file dialog may change the current directory later, the settings file stays put.
    // A folder deleted under the program has no path at all; its settings file is then neither read nor
    // written, rather than looked for at the root of the file system.
    DevState.Files.WorkDir = QDir::currentPath();
    SelectShownUnit(*ui->ComboBoxDCHSelfEndT);
    std::optional<QStringList> lines;
    const QString path =
        DevState.Files.WorkDir.isEmpty() ? QString() : SettingsFilePath(DevState.Files.WorkDir);
    if (!path.isEmpty()) {
        RemoveSaveLeftovers(path);
        lines = ReadSettingsLines(path);
    }
    // A file that is there but cannot be used is the operator's values all the same: it is kept under
    // another name before the defaults are written.
    const auto keepAside = [&](const QString& message) {
        QString text = message;
        const QFileInfo file(path);
        if (!path.isEmpty() && (file.exists() || file.isSymLink())) {
            if (const std::optional<QString> kept = SetSettingsFileAside(path)) {
                text += SettingsKeptAsideText(*kept);
                JournalSettingsKeptAside(*kept);
            } else {
                settings_->UnreadableInPlace = true;
            }
        }
        ShowSettingsMessage(*settings_, text);
        SaveSettings();
    };
    if (lines)
        ui->Memo_Settings->SetLines(*lines);
    else
        keepAside(SettingsOpenFailedMessage());
    if (!ApplySettingsLines(*this)) keepAside(SettingsReadFailedMessage());
    SelectShownUnit(*ui->ComboBoxDCHSelfEndT);
}

void TMF::SaveSettings() {
    LineMemo& memo = *ui->Memo_Settings;
    memo.Clear();
    memo.Add(ui->Edit_Server_IP->text());
    memo.Add(CheckMarkText(ui->CheckBoxAutoConnect->isChecked()));
    memo.Add(QString::number(ui->ComboBoxURange->currentIndex()));
    memo.Add(ui->EditDCHSelfEndU->text());
    memo.Add(ui->EditDCHSelfEndT->text());
    memo.Add(QString::number(ui->ComboBoxDCHSelfEndT->currentIndex()));
    memo.Add(CheckMarkText(ui->CheckBoxChartCHDCHPoins->isChecked()));
    memo.Add(ColorText(DevState.Appearance.ChartBackColor));
    memo.Add(ColorText(DevState.Appearance.ChartGridColor));
    memo.Add(ColorText(DevState.Appearance.ChartLineColor));
    memo.Add(DevState.Files.SelfRezFileName);
    memo.Add(QString::number(ui->PageControl->currentIndex()));

    // Text the code page cannot hold would come back as another value: the old file is kept instead.
    const EncodedSettings encoded = EncodeSettingsLines(memo.Lines());
    const QString path =
        DevState.Files.WorkDir.isEmpty() ? QString() : SettingsFilePath(DevState.Files.WorkDir);
    if (settings_->UnreadableInPlace && !path.isEmpty()) {
        if (const std::optional<QString> kept = SetSettingsFileAside(path)) {
            settings_->UnreadableInPlace = false;
            JournalSettingsKeptAside(*kept);
        }
    }
    QString failure;
    if (!encoded.unstorable.isEmpty())
        failure = SettingsUnstorableMessage(encoded.unstorable);
    else if (path.isEmpty() || settings_->UnreadableInPlace || !WriteSettingsFile(path, encoded.bytes))
        failure = SettingsWriteFailedMessage();
    JournalSettingsSave(failure);
    if (!failure.isEmpty()) ShowSettingsMessage(*settings_, failure);
}
