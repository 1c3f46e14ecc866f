#include "app/settings_state.h"
#include "app/tmf.h"
#include "ui_tmf.h"

#include "app/settingsfile.h"
#include "link/devicestate.h"
#include "platform/messagebox.h"
#include "platform/savefile.h"

#include <QDir>
#include <QFileInfo>

#include <array>
#include <cstdint>
#include <functional>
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

// The end time's unit is what the instrument gets; a box showing "ч" with no item behind it would send
// the end time of some earlier pass instead. With none selected (a first start, -1 or an index out of
// range stored) the unit shown, or "ч", is the one selected.
void SelectShownUnit(QComboBox& unit) {
    if (unit.currentIndex() >= 0) return;
    const int named = unit.findText(unit.currentText(), Qt::MatchFixedString | Qt::MatchCaseSensitive);
    unit.setCurrentIndex(named >= 0 ? named : unit.findText(QStringLiteral("ч")));
}

// Puts the values of Memo_Settings into the controls and variables in file order, each line's before
// the next, so the lines before a bad one keep their effect. False when a line is missing or bad. An
// index out of range leaves a combo box with no item selected, and a tab index out of range leaves the
// tab as it is.
bool ApplySettingsLines(TMF& window) {
    Ui::TMF& ui = *window.ui;
    const SettingsValues values = ParseSettingsLines(ui.Memo_Settings->Lines());
    const std::array<std::function<void()>, SettingsLineCount> apply = {
        [&] { ui.Edit_Server_IP->setText(values.Address); },
        [&] { ui.CheckBoxAutoConnect->setChecked(values.AutoConnect); },
        [&] { SelectItem(*ui.ComboBoxURange, values.URangeIndex); },
        [&] { ui.EditDCHSelfEndU->setText(values.EndVoltage); },
        [&] { ui.EditDCHSelfEndT->setText(values.EndTime); },
        [&] { SelectItem(*ui.ComboBoxDCHSelfEndT, values.EndTimeUnitIndex); },
        [&] {
            // As a click would: the chart follows the mark only when it changes.
            if (ui.CheckBoxChartCHDCHPoins->isChecked() == values.ChartPoints) return;
            ui.CheckBoxChartCHDCHPoins->setChecked(values.ChartPoints);
            window.CheckBoxChartCHDCHPoinsClick();
        },
        [&] { DevState.Appearance.ChartBackColor = values.ChartBackColor; },
        [&] { DevState.Appearance.ChartGridColor = values.ChartGridColor; },
        [&] { DevState.Appearance.ChartLineColor = values.ChartLineColor; },
        [&] { DevState.Files.SelfRezFileName = values.ResultsFile; },
        [&] { ui.PageControl->setCurrentIndex(values.PageIndex); },
    };
    for (int line = 0; line < values.ValidLineCount; ++line)
        apply[static_cast<std::size_t>(line)]();
    return values.ValidLineCount == SettingsLineCount;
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
