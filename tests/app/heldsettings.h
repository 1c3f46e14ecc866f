/*
 * Turns the settings held by a live window and the global DevState into a list of twelve strings,
 * and puts such a list back, with no file in between. The two functions are tied together only by
 * position: entry i means the same setting in both, so a change of order or count must be made in
 * both at once.
 */
#pragma once

#include "app/tmf.h"
#include "link/devicestate.h"
#include "ui_tmf.h"

#include <QStringList>

#include <cstdint>

// The twelve values of Settings.bin as the window holds them, read from the controls and variables
// themselves, in the file's form.
inline QStringList HeldSettingsLines(const TMF& w) {
    const Ui::TMF& ui = *w.ui;
    auto mark = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
    // Through the signed type a colour with its top bit set prints as a negative number,
    // 0xFF000000 as -16777216. SetHeldSettings reads that back with toInt() to the same bits,
    // where the unsigned text 4278190080 would overflow and give 0.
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

// Puts twelve values in the file's form straight into the controls and variables, without a file.
inline void SetHeldSettings(TMF& w, const QStringList& values) {
    // The list needs at least twelve entries, since they are indexed without a check. Text that is
    // not a number becomes 0, which for a combo box selects its first entry; no selection has to
    // be written as -1.
    Ui::TMF& ui = *w.ui;
    ui.Edit_Server_IP->setText(values[0]);
    ui.CheckBoxAutoConnect->setChecked(values[1] == u"1");
    ui.ComboBoxURange->setCurrentIndex(values[2].toInt());
    ui.EditDCHSelfEndU->setText(values[3]);
    ui.EditDCHSelfEndT->setText(values[4]);
    ui.ComboBoxDCHSelfEndT->setCurrentIndex(values[5].toInt());
    ui.CheckBoxChartCHDCHPoins->setChecked(values[6] == u"1");
    DevState.Appearance.ChartBackColor = static_cast<std::uint32_t>(values[7].toInt());
    DevState.Appearance.ChartGridColor = static_cast<std::uint32_t>(values[8].toInt());
    DevState.Appearance.ChartLineColor = static_cast<std::uint32_t>(values[9].toInt());
    DevState.Files.SelfRezFileName = values[10];
    ui.PageControl->setCurrentIndex(values[11].toInt());
}
