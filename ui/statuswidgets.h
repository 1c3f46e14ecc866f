#pragma once

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QWidget;
class ChartWidget;
class ColorSwatch;

// The controls the status refresh reads and writes, named as the window names them. The window fills
// it once; the refresh never reaches the window any other way, so it can be driven by a hand-built set.
struct StatusWidgets {
    QWidget* Window = nullptr; // the footer mark is drawn on it, in its own coordinates

    // Footer.
    QLabel* LabelIP = nullptr;
    QLabel* LabelUState = nullptr;
    QLabel* LabelModeState = nullptr;
    QLabel* Label_Qwelt_1 = nullptr;
    QLabel* Label_Qwelt_2 = nullptr;

    // Tab "Настройки": connection, access, key, dividers, EEPROM, coefficients, extra values.
    QLineEdit* Edit_Server_IP = nullptr;
    QLabel* Label_Client_IP = nullptr;
    QPushButton* BConnect = nullptr;
    QPushButton* BDisconnect = nullptr;
    QCheckBox* CheckBoxAutoConnect = nullptr;

    QLineEdit* EditPASSWORD = nullptr;
    QRadioButton* RadioB_AUTO = nullptr;
    QRadioButton* RadioB_HAND = nullptr;

    QPushButton* ButtonKU_On = nullptr;
    QPushButton* ButtonKU_Off = nullptr;
    QLabel* Label_KU = nullptr;

    QLabel* Label_Div5 = nullptr;
    QLabel* Label_Div25 = nullptr;
    QLabel* Label_Div125 = nullptr;
    QPushButton* ButtonDiv5_On = nullptr;
    QPushButton* ButtonDiv5_Off = nullptr;
    QPushButton* ButtonDiv25_On = nullptr;
    QPushButton* ButtonDiv25_Off = nullptr;
    QPushButton* ButtonDiv125_On = nullptr;
    QPushButton* ButtonDiv125_Off = nullptr;

    QLabel* LabelEEKpCnt = nullptr;
    QLabel* LabelEEKpCntPnt = nullptr;
    QLabel* LabelEEKp80Pnt = nullptr;
    QLabel* LabelEEKpOvf = nullptr;
    QLabel* LabelLabelEEKpBftOvf = nullptr;
    QProgressBar* ProgressBarEEKp = nullptr;

    QLabel* Label_AdcU = nullptr;
    QLabel* Label_U = nullptr;
    QLineEdit* Edit_UScale = nullptr;
    QLineEdit* Edit_UScale5 = nullptr;
    QLineEdit* Edit_UScale25 = nullptr;
    QLineEdit* Edit_UScale125 = nullptr;
    QPushButton* Button_UScale = nullptr;
    QPushButton* Button_UScale5 = nullptr;
    QPushButton* Button_UScale25 = nullptr;
    QPushButton* Button_UScale125 = nullptr;
    QLabel* Label_UScale = nullptr;
    QLabel* Label_UScale5 = nullptr;
    QLabel* Label_UScale25 = nullptr;
    QLabel* Label_UScale125 = nullptr;

    QLabel* LabelTEST4 = nullptr;
    QPushButton* ButtonSTART4 = nullptr;
    QPushButton* ButtonSTOP4 = nullptr;

    QLabel* Label_UEnd = nullptr;
    QLabel* Label_TEnd = nullptr;
    QLabel* Label_Time = nullptr;
    QLabel* LabelPntTmStp = nullptr;
    QLabel* Label_MesPrd = nullptr;

    // Tab "Управление": the task, the test and the results file.
    QComboBox* ComboBoxURange = nullptr;
    QLineEdit* EditDCHSelfEndU = nullptr;
    QLineEdit* EditDCHSelfEndT = nullptr;
    QComboBox* ComboBoxDCHSelfEndT = nullptr;
    QLabel* LabelTEST1 = nullptr;
    QPushButton* ButtonSTART1 = nullptr;
    QPushButton* ButtonSTOP1 = nullptr;
    QLabel* LabelSelfRezFile = nullptr;
    QLabel* LabelTstFName = nullptr;
    QPushButton* ButtonSelfRezFile = nullptr;

    // Tab "График U": the test and the chart.
    QLabel* LabelTEST2 = nullptr;
    QPushButton* ButtonSTART2 = nullptr;
    QPushButton* ButtonSTOP2 = nullptr;
    ChartWidget* ChartCHDCH = nullptr;
    QCheckBox* CheckBoxChartCHDCHPoins = nullptr;
    ColorSwatch* PanelColor_ChartBackGround = nullptr;
    ColorSwatch* PanelColor_ChartGrid = nullptr;
    ColorSwatch* PanelColorLineSeriesCHDCHU = nullptr;
};
