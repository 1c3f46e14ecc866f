#pragma once

#include "devicestate.h"
#include "tmf.h"
#include "ui_tmf.h"

#include <QStringList>

#include <cstdint>

// The twelve values of Settings.bin as the window holds them, read from the controls and variables
// themselves, in the file's form.
inline QStringList HeldSettingsLines(const TMF& w) {
    const Ui::TMF& ui = *w.ui;
    auto mark = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
    auto color = [](std::uint32_t c) { return QString::number(static_cast<std::int32_t>(c)); };
    return {ui.Edit_Server_IP->text(),
            mark(ui.CheckBoxAutoConnect->isChecked()),
            QString::number(ui.ComboBoxURange->currentIndex()),
            ui.EditDCHSelfEndU->text(),
            ui.EditDCHSelfEndT->text(),
            QString::number(ui.ComboBoxDCHSelfEndT->currentIndex()),
            mark(ui.CheckBoxChartCHDCHPoins->isChecked()),
            color(DevState.Appearance.ChartBackColor),
            color(DevState.Appearance.ChartGridColor),
            color(DevState.Appearance.ChartLineColor),
            DevState.Files.SelfRezFileName,
            QString::number(ui.PageControl->currentIndex())};
}
