#include "ui/statusrefresh.h"

#include "chart/chartwidget.h"
#include "link/devicestate.h"
#include "link/instrumenttime.h"
#include "platform/numtext.h"
#include "platform/swatch.h"
#include "ui/enabling.h"
#include "ui/footermark.h"
#include "ui/pathdisplay.h"
#include "ui/taskentry.h"
#include "ui/widgetwrite.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>

#include <algorithm>
#include <cmath>

namespace {

// fixed(d): the platform's fixed notation with ten significant digits.
QString Fixed(double value, int digits) {
    return FormatFixed(value, 10, digits);
}

const QString& Unknown() {
    static const QString text = QStringLiteral("?");
    return text;
}

// Volts get fewer decimals the larger the divider the device reports switched in.
int VoltsDecimals() {
    if (DevState.Telemetry.Div5On) return 2;
    if (DevState.Telemetry.Div25On) return 1;
    if (DevState.Telemetry.Div125On) return 0;
    return 3;
}

void ShowOnOff(QLabel* label, bool on) {
    if (on)
        WriteText(label, QStringLiteral("ВКЛЮЧЕН"), clGreen);
    else
        WriteText(label, QStringLiteral("ОТКЛЮЧЕН"), clRed);
}

void ShowAlarm(QLabel* label, bool present, const QString& presentText) {
    if (present)
        WriteText(label, presentText, clRed);
    else
        WriteText(label, QStringLiteral("НЕТ"), clGreen);
}

// 520 records fill the EEPROM; more are shown as they are, beyond 100 %.
QString EepromPercent(std::uint16_t records) {
    // Rounded to single precision at each step on purpose: the tenth shown follows that rounding.
    float percent = static_cast<float>(records * 100);
    percent = static_cast<float>(static_cast<double>(percent) * (1.0 / 520.0));
    return Fixed(percent, 1);
}

// Climbs from 0 to 100 while the device uploads its records and the count falls from its peak.
int UploadProgress(std::uint16_t records, std::uint16_t peak) {
    if (records == 0) return 0;
    // The receive loop keeps the peak at least as large as the count; should it not, the bar stays
    // within its range rather than dividing by zero or converting an infinity.
    if (peak < records) return 0;
    // Cut to a whole percent from its single-precision value, on purpose.
    const float percent = static_cast<float>(100.0 - records * 100.0 / peak);
    return static_cast<int>(std::clamp(percent, 0.0f, 100.0f));
}

void WriteColor(ColorSwatch* swatch, std::uint32_t color) {
    if (swatch->Color() != color) swatch->SetColor(color);
}

} // namespace

StatusRefresh::StatusRefresh(const StatusWidgets& widgets) : w_(widgets) {
    // A label draws with the role that follows its background; on a button-coloured window that is
    // ButtonText, which the status colours do not set. Pin the labels whose colour is a state.
    for (QLabel* label :
         {w_.LabelModeState, w_.Label_KU, w_.LabelEEKp80Pnt, w_.LabelEEKpOvf, w_.LabelLabelEEKpBftOvf,
          w_.Label_Div5, w_.Label_Div25, w_.Label_Div125, w_.LabelTEST1, w_.LabelTEST2, w_.LabelTEST4})
        label->setForegroundRole(QPalette::WindowText);
    w_.LabelSelfRezFile->setForegroundRole(QPalette::WindowText);
    // A path is shown as it is written, never as markup.
    w_.LabelSelfRezFile->setTextFormat(Qt::PlainText);
}

void StatusRefresh::Run() {
    ShowFooter();                                                          // 1
    ShowPcAddress();                                                       // 2
    ApplyConnectionControls(w_);                                           // 3
    ApplyAccessGate(w_);                                                   // 4
    ApplyKeyButtons(w_);                                                   // 5
    ShowKeyState();                                                        // 6
    ShowEeprom();                                                          // 7
    const std::array<float, 4> coefficients = ApplyCoefficientEntries(w_); // 8
    ShowMeasuredValues();                                                  // 9
    ApplyCoefficientControls(w_, coefficients);                            // 9
    ShowExtraValues();                                                     // 10
    ShowDividers();                                                        // 11
    ApplyDividerButtons(w_);                                               // 11
    ApplyRangeFlags(w_);                                                   // 12
    ApplyEndVoltage(w_);                                                   // 13
    ApplyEndTime(w_);                                                      // 14
    ApplyTaskControls(w_);                                                 // 15
    ShowTestState();                                                       // 16
    ShowResultsFile();                                                     // 17
    ApplyChartAppearance();                                                // 18
    RequestFooterMark();                                                   // 19
}

void StatusRefresh::ShowFooter() {
    if (!DevState.Link.LinkAlive) {
        WriteText(w_.LabelIP, QStringLiteral("Соединения НЕТ!"));
        WriteText(w_.LabelUState, Unknown());
        WriteText(w_.LabelModeState, Unknown(), clBlack);
        return;
    }
    WriteText(w_.LabelIP, QStringLiteral("Прибор  IP ") + w_.Edit_Server_IP->text());
    WriteText(w_.LabelUState, Fixed(DevState.Telemetry.UShown, VoltsDecimals()) + QStringLiteral(" В"));
    switch (DevState.Telemetry.DevMode) {
    case 0:
        WriteText(w_.LabelModeState, QStringLiteral("ИНИЦИАЛИЗАЦИЯ"), clBlack);
        break;
    case 1:
        WriteText(w_.LabelModeState, QStringLiteral("ПРОСТОЙ"), clBlack);
        break;
    case 2:
        WriteText(w_.LabelModeState, QStringLiteral("В РАБОТЕ"), clBlack);
        break;
    case 3:
        WriteText(w_.LabelModeState, QStringLiteral("ИЗМЕРЕНИЕ"), clBlack);
        break;
    case 4:
        WriteText(w_.LabelModeState, QStringLiteral("РУЧНОЙ РЕЖИМ"), clFuchsia);
        break;
    case 5:
        WriteText(w_.LabelModeState, QStringLiteral("ТЕСТ ЗАВЕРШЕН"), clGreen);
        break;
    default: // an unknown mode leaves the last name standing
        break;
    }
}

void StatusRefresh::ShowPcAddress() {
    host_.Renew();
    WriteText(w_.Label_Client_IP, QStringLiteral("IP ПК:            ") + host_.Current());
}

void StatusRefresh::ShowKeyState() {
    if (DevState.Link.LinkAlive)
        ShowOnOff(w_.Label_KU, DevState.Telemetry.KeyUOn);
    else
        WriteText(w_.Label_KU, Unknown(), clBlack);
}

void StatusRefresh::ShowEeprom() {
    if (!DevState.Link.LinkAlive) {
        WriteText(w_.LabelEEKpCnt, Unknown());
        WriteText(w_.LabelEEKpCntPnt, Unknown());
        w_.ProgressBarEEKp->setValue(0);
        WriteText(w_.LabelEEKp80Pnt, Unknown(), clBlack);
        WriteText(w_.LabelEEKpOvf, Unknown(), clBlack);
        WriteText(w_.LabelLabelEEKpBftOvf, Unknown(), clBlack);
        return;
    }
    WriteText(w_.LabelEEKpCnt, FormatInt(DevState.Telemetry.EeRecCount));
    WriteText(w_.LabelEEKpCntPnt, EepromPercent(DevState.Telemetry.EeRecCount));
    w_.ProgressBarEEKp->setValue(
        UploadProgress(DevState.Telemetry.EeRecCount, DevState.Telemetry.EeRecCountMax));
    if (DevState.Telemetry.EeFull80)
        WriteText(w_.LabelEEKp80Pnt, QStringLiteral("ЕСТЬ"), clRed);
    else
        WriteText(w_.LabelEEKp80Pnt, QStringLiteral("НЕТ"), clGreen);
    ShowAlarm(w_.LabelEEKpOvf, DevState.Telemetry.EeOverflow, QStringLiteral("ПРОИЗОШЛО!"));
    ShowAlarm(w_.LabelLabelEEKpBftOvf, DevState.Telemetry.EeBufOverflow, QStringLiteral("ПРОИЗОШЛО!"));
}

void StatusRefresh::ShowMeasuredValues() {
    const std::array<QLabel*, 4> labels{w_.Label_UScale, w_.Label_UScale5, w_.Label_UScale25,
                                        w_.Label_UScale125};
    if (!DevState.Link.LinkAlive) {
        WriteText(w_.Label_AdcU, Unknown());
        WriteText(w_.Label_U, Unknown());
        for (QLabel* label : labels)
            WriteText(label, Unknown());
        return;
    }
    if (DevState.Telemetry.KeyUOn) {
        WriteText(w_.Label_AdcU, FormatInt(DevState.Telemetry.AdcUShown));
        WriteText(w_.Label_U, Fixed(DevState.Telemetry.UShown, VoltsDecimals()));
    } else {
        WriteText(w_.Label_AdcU, Unknown());
        WriteText(w_.Label_U, Unknown());
    }
    for (std::size_t i = 0; i < labels.size(); ++i)
        WriteText(labels[i], Fixed(DevState.Telemetry.UScaleDev[i], 3));
}

void StatusRefresh::ShowExtraValues() {
    if (!DevState.Link.LinkAlive) {
        for (QLabel* label : {w_.Label_UEnd, w_.Label_TEnd, w_.Label_Time, w_.LabelPntTmStp, w_.Label_MesPrd})
            WriteText(label, Unknown());
        return;
    }
    WriteText(w_.Label_UEnd, FormatInt(DevState.Telemetry.UEndDev));
    WriteText(w_.Label_TEnd, FormatInt(DevState.Telemetry.TEndDev));
    WriteText(w_.LabelPntTmStp, Fixed(static_cast<double>(DevState.Telemetry.FramePeriodAvg) * 1000.0, 1));
    if (DevState.Telemetry.TestRunning)
        WriteText(w_.Label_MesPrd, FormatTimeOfDay(TicksToDays(DevState.Telemetry.MeasPeriod)));
    else
        WriteText(w_.Label_MesPrd, Unknown());
}

void StatusRefresh::ShowDividers() {
    if (!DevState.Link.LinkAlive) {
        for (QLabel* label : {w_.Label_Div5, w_.Label_Div25, w_.Label_Div125})
            WriteText(label, Unknown(), clBlack);
        return;
    }
    ShowOnOff(w_.Label_Div5, DevState.Telemetry.Div5On);
    ShowOnOff(w_.Label_Div25, DevState.Telemetry.Div25On);
    ShowOnOff(w_.Label_Div125, DevState.Telemetry.Div125On);
}

void StatusRefresh::ShowTestState() {
    const TestCase testCase = CurrentTestCase(w_);
    QString text;
    std::uint32_t color = clBlack;
    switch (testCase) {
    case TestCase::LinkDown:
        text = Unknown();
        break;
    case TestCase::Running: // a finished test (mode 5) reads as running until the device leaves it
        text = QStringLiteral("ВЫПОЛНЯЕТСЯ");
        color = clRed;
        break;
    case TestCase::Manual:
        text = QStringLiteral("ВРУЧНУЮ");
        color = clFuchsia;
        break;
    case TestCase::Stopped:
        text = QStringLiteral("ОСТАНОВЛЕНО");
        color = clGreen;
        break;
    }
    for (QLabel* label : {w_.LabelTEST1, w_.LabelTEST2, w_.LabelTEST4})
        WriteText(label, text, color);
    ApplyTestButtons(w_, testCase);
}

void StatusRefresh::ShowResultsFile() {
    const QString& path = DevState.Files.SelfRezFileName;
    // While a reading waits in the instrument for want of a file that takes it, the label says so in
    // red, in place of the path, until a record is stored again or the instrument holds none.
    const RecordWait waiting = DevState.Link.RecordWaitReason;
    QString hint;
    if (waiting == RecordWait::NoFile || (waiting == RecordWait::SaveFailed && path.isEmpty())) {
        WriteText(w_.LabelSelfRezFile, ResultsWaitForFileText, clRed);
        hint = QStringLiteral("Показания ждут в приборе: выберите файл результатов");
    } else if (waiting == RecordWait::SaveFailed) {
        WriteText(w_.LabelSelfRezFile, ResultsWaitForSaveText, clRed);
        hint = QStringLiteral("Показания ждут в приборе: файл не удаётся сохранить\n") + path;
    } else if (waiting == RecordWait::FileBusy) {
        WriteText(w_.LabelSelfRezFile, ResultsFileBusyText, clRed);
        hint = QStringLiteral("Показания ждут в приборе: файл ведёт другая станция\n") + path;
    }
    if (!hint.isEmpty()) {
        if (w_.LabelSelfRezFile->toolTip() != hint) w_.LabelSelfRezFile->setToolTip(hint);
        return;
    }
    if (!w_.LabelSelfRezFile->toolTip().isEmpty()) w_.LabelSelfRezFile->setToolTip(QString());
    if (path.isEmpty()) {
        WriteText(w_.LabelSelfRezFile, QStringLiteral("Файл не выбран!"), clBlack);
        return;
    }
    if (path != shortenedFor_ || shortened_.isNull() || w_.LabelTstFName->font() != shortenedFont_ ||
        w_.LabelTstFName->text() != measuredLast_) {
        shortened_ = ShortenPathForLabel(w_.LabelTstFName, path, 224);
        shortenedFor_ = path;
        shortenedFont_ = w_.LabelTstFName->font();
        measuredLast_ = w_.LabelTstFName->text();
    }
    WriteText(w_.LabelSelfRezFile, shortened_, clBlack);
}

void StatusRefresh::ApplyChartAppearance() {
    const DeviceState::ChartColours& colours = DevState.Appearance;
    ChartWidget* chart = w_.ChartCHDCH;
    const bool points = w_.CheckBoxChartCHDCHPoins->isChecked();
    if (chart->PointerVisible() != points) chart->SetPointerVisible(points);
    if (chart->BackColor() != colours.ChartBackColor) chart->SetBackColor(colours.ChartBackColor);
    for (int pen = ChartWidget::LeftMinorGrid; pen < ChartWidget::GridPenCount; ++pen) {
        const auto gridPen = static_cast<ChartWidget::GridPen>(pen);
        if (chart->GridColor(gridPen) != colours.ChartGridColor)
            chart->SetGridColor(gridPen, colours.ChartGridColor);
    }
    if (chart->SeriesColor() != colours.ChartLineColor) chart->SetSeriesColor(colours.ChartLineColor);
    if (chart->PointerPenColor() != colours.ChartLineColor) chart->SetPointerPenColor(colours.ChartLineColor);
    // Markers are outlined in the line colour and filled with the background.
    if (chart->PointerBrushColor() != colours.ChartBackColor)
        chart->SetPointerBrushColor(colours.ChartBackColor);
    WriteColor(w_.PanelColor_ChartBackGround, colours.ChartBackColor);
    WriteColor(w_.PanelColor_ChartGrid, colours.ChartGridColor);
    WriteColor(w_.PanelColorLineSeriesCHDCHU, colours.ChartLineColor);
}

void StatusRefresh::RequestFooterMark() {
    // Qt draws only in paint events: the window draws the mark itself, in every paint of that area, so
    // the pass asks for it only where it is not yet drawn. Five repaints a second of a mark that stays
    // put cost an idle station a quarter of its processor time.
    const QPoint origin = FooterMarkOrigin(w_.Label_Qwelt_1, w_.Window);
    if (footerMarkAsked_ && origin == footerMarkOrigin_) return;
    footerMarkAsked_ = true;
    footerMarkOrigin_ = origin;
    w_.Window->update(FooterMarkRect(origin));
}
