#pragma once

#include "ui/hostaddress.h"
#include "ui/statuswidgets.h"

#include <QFont>
#include <QPoint>
#include <QString>

// The results path label while readings wait in the instrument.
inline const QString ResultsWaitForFileText = QStringLiteral("Показания ждут файла!");
inline const QString ResultsWaitForSaveText = QStringLiteral("Показания ждут записи!");
inline const QString ResultsFileBusyText = QStringLiteral("Файл занят другой станцией!");

// `RefreshStatus`: carries the device state to the window and the operator's entries back into the
// device state, in nineteen stages whose order matters (the gate may force automatic mode before the
// mode is read; entries are recoloured before their validity is read). Apart from the PC's address and
// a cache of the last shortened path, it keeps nothing from one pass to the next.
class StatusRefresh {
public:
    explicit StatusRefresh(const StatusWidgets& widgets);

    void Run();

    const StatusWidgets& Widgets() const { return w_; }
    const HostAddress& PcAddress() const { return host_; }

private:
    void ShowFooter();
    void ShowPcAddress();
    void ShowKeyState();
    void ShowEeprom();
    void ShowMeasuredValues();
    void ShowExtraValues();
    void ShowDividers();
    void ShowTestState();
    void ShowResultsFile();
    void ApplyChartAppearance();
    void RequestFooterMark();

    StatusWidgets w_;
    HostAddress host_;

    // The shortened path depends only on the path and the measuring label's font; measuring it again
    // five times a second would cost a label layout per removed character.
    QString shortenedFor_;
    QFont shortenedFont_;
    QString measuredLast_;
    QString shortened_;

    // Where the footer mark was last asked for.
    bool footerMarkAsked_ = false;
    QPoint footerMarkOrigin_;
};
