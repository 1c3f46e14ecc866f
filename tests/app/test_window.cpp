// The main window as the form builds it: every component with its kind, caption, initial state and
// tab, the window's frame, the tabs, the timers and the wiring of the handlers.
#include "app/tmf.h"
#include "chart/chartwidget.h"
#include "kvr7_version.h"
#include "link/devicestate.h"
#include "platform/clientsocket.h"
#include "platform/linememo.h"
#include "platform/messagebox.h"
#include "platform/swatch.h"
#include "ui_tmf.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFontInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <memory>

namespace {

// QObject::receivers is protected; a pointer to it taken through a subclass may be used on any object.
struct SignalPeek : QObject {
    using QObject::receivers;
};
// Counts the connections to one signal of an object. Naming the inherited member gives a pointer
// of QObject's own member type, so it applies to a plain QObject. The signal must be passed as
// SIGNAL(...) text, because receivers() looks it up by that encoded signature and not by the bare
// name.
int Receivers(const QObject* object, const char* signal) {
    return (object->*(&SignalPeek::receivers))(signal);
}

// Memos hold data (results, settings lines), not captions, so they have none here.
QString Caption(const QWidget* w) {
    // The casts are tried one after another and the first kind that fits supplies the text. A
    // combo box answers with its current text, which for an editable one can differ from the
    // selected item. Pages, swatches, the chart, the progress bar and the memos fall through to
    // the empty string, which is why their inventory rows carry "".
    if (auto* label = qobject_cast<const QLabel*>(w)) return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(w)) return button->text();
    if (auto* edit = qobject_cast<const QLineEdit*>(w)) return edit->text();
    if (auto* combo = qobject_cast<const QComboBox*>(w)) return combo->currentText();
    if (auto* group = qobject_cast<const QGroupBox*>(w)) return group->title();
    return {};
}

// A default-constructed QRect is null, with zero width and height, so it cannot be mistaken for
// the place of a real component. components() skips the geometry check when it meets this value.
const QRect Free; // position and size left to the layout

// The window's inventory: every component of the form with its kind, the tab it stands on (-1 for the
// footer on the window), caption or text, initial state, place where it is fixed, and whether a click
// reaches a handler.
struct Component {
    // The object name. It also becomes the tag of the data row, and components() finds the widget
    // again by that tag, so it must be unique in the window.
    QString name;
    // The exact class name from the meta-object: a row saying "QLabel" does not accept a subclass
    // of QLabel.
    QString cls;
    int tab;
    QString text;
    bool enabled;
    // Means not hidden explicitly, so a widget on a page behind the current tab still counts as
    // visible here.
    bool visible;
    bool bold;
    // In the coordinates of the direct parent: the footer labels count from the window, the group
    // boxes from their page.
    QRect place;
    // True demands at least one receiver of the click signal. False is enforced for push buttons
    // alone, which must then have none; for other kinds it asserts nothing.
    bool wired;
};

// The one list behind both components() and inventoryIsComplete(). A named widget added to the
// form needs a row here, and a widget taken out must lose its row, or one of the two fails. The
// list is built anew on each call.
std::vector<Component> Inventory() {
    std::vector<Component> rows;
    const bool on = true, off = false;
    // The defaults describe a plain control: enabled, visible, not bold, placed by the layout,
    // with no click handler expected. The arguments are positional, so a row that sets a later
    // property has to spell out those before it.
    auto row = [&](const QString& name, const char* cls, int tab, const QString& text, bool enabled = true,
                   bool visible = true, bool bold = false, QRect place = Free, bool wired = false) {
        rows.push_back({name, QString::fromLatin1(cls), tab, text, enabled, visible, bold, place, wired});
    };
    // A label that is enabled and visible. The text defaults to empty, for labels that have
    // nothing to show until the status refresh fills them.
    auto value = [&](const QString& name, int tab, bool bold, const QString& text = {}) {
        row(name, "QLabel", tab, text, on, on, bold);
    };
    // Push buttons are expected to have a click handler unless the last argument says otherwise;
    // the place is left to the layout.
    auto button = [&](const QString& name, int tab, const QString& text, bool enabled, bool wired = true) {
        row(name, "QPushButton", tab, text, enabled, on, off, Free, wired);
    };
    auto group = [&](const QString& name, int tab, const QString& title, QRect place) {
        row(name, "QGroupBox", tab, title, on, on, off, place);
    };
    const QString test = "Тестирование объекта:", start = "Начать", stop = "Прекратить";
    const QString switchOn = "Включить", switchOff = "Отключить", set = "Задать";

    // Footer on the window.
    row("LabelIP", "QLabel", -1, "", on, on, off, {8, 575, 155, 14});
    row("Label12", "QLabel", -1, "Напряжение:", on, on, off, {165, 575, 70, 14});
    row("LabelUState", "QLabel", -1, "", on, on, on, {236, 575, 66, 14});
    row("Label3", "QLabel", -1, "Состояние:", on, on, off, {304, 575, 60, 14});
    row("LabelModeState", "QLabel", -1, "", on, on, on, {365, 575, 130, 14});
    row("Label_Qwelt_1", "QLabel", -1, "Кв", on, on, off, {520, 575, 20, 14});
    row("Label_Qwelt_2", "QLabel", -1, "Лаб", on, on, off, {540, 575, 36, 14});
    row("Label_Date", "QLabel", -1, "2019г", on, on, off, {578, 575, 34, 14});

    // Tab "Управление".
    group("GroupBoxDCHSelf", 0, " Задачи ", {2, -1, 239, 98});
    value("Label4", 0, off, "Диапазон напряжения:");
    // The text stands in the edit field without an item being selected; entryControls() expects
    // the index -1 for this box.
    row("ComboBoxURange", "QComboBox", 0, "3В");
    value("Label201", 0, off, "Конечное напряжение:");
    row("EditDCHSelfEndU", "QLineEdit", 0, "1");
    value("Label202", 0, off, "В");
    value("Label159", 0, off, "Конечное время:");
    row("EditDCHSelfEndT", "QLineEdit", 0, "1");
    row("ComboBoxDCHSelfEndT", "QComboBox", 0, "ч");
    group("GroupBox18", 0, " Управление тестированием объекта ", {3, 102, 238, 163});
    value("Label208", 0, off, test);
    value("LabelTEST1", 0, on);
    button("ButtonSTART1", 0, start, on);
    button("ButtonSTOP1", 0, stop, on);
    value("Label227", 0, off, "Данные саморазряда:");
    value("LabelSelfRezFile", 0, off, "Файл не выбран!");
    // Carries the same text as LabelSelfRezFile but starts hidden.
    row("LabelTstFName", "QLabel", 0, "Файл не выбран!", on, off);
    button("ButtonSelfRezFile", 0, "Файл...", on);
    group("GroupBox30", 0, " Результаты ", {250, -1, 353, 266});
    value("Label2", 0, off, "Время,сут.   U,В");
    row("MemoSelfRez", "LineListView", 0, "");
    value("Label63", 0, off, "Время,сут.   U,В");
    // The free lower half: the running test at a glance and the object tested, additions to the form.
    group("GroupBoxTestPanel", 0, " Ход испытания ", {3, 270, 600, 138});
    value("LabelTestElapsedCaption", 0, off, "От начала испытания:");
    value("LabelTestElapsed", 0, on, "—");
    value("LabelTestRemainingCaption", 0, off, "До окончания по времени:");
    value("LabelTestRemaining", 0, on, "—");
    value("LabelTestWaitingCaption", 0, off, "Показаний в приборе:");
    value("LabelTestWaiting", 0, on, "?");
    value("LabelTestLastCaption", 0, off, "Последнее показание:");
    value("LabelTestLast", 0, on, "—");
    value("LabelTestRateCaption", 0, off, "Скорость спада:");
    value("LabelTestRate", 0, on, "—");
    value("LabelTestProjectionCaption", 0, off, "Прогноз окончания:");
    value("LabelTestProjection", 0, on, "—");
    // Shown only for a test with an acceptance criterion.
    row("LabelTestCriterionCaption", "QLabel", 0, "Критерий приёмки:", on, off);
    row("LabelTestCriterion", "QLabel", 0, "", on, off, on);
    group("GroupBoxTestIdentity", 0, " Объект испытания ", {3, 412, 600, 74});
    value("LabelTestObject", 0, off, "Объект:");
    row("EditTestObject", "QLineEdit", 0, "");
    value("LabelTestNote", 0, off, "Примечание:");
    row("EditTestNote", "QLineEdit", 0, "");
    value("LabelTestCriterionKind", 0, off, "Критерий:");
    // The form starts with no criterion chosen: the value field below is hidden, while the days
    // field and the stop box are visible but disabled.
    row("ComboTestCriterion", "QComboBox", 0, "нет критерия");
    row("EditTestCriterionValue", "QLineEdit", 0, "", on, off);
    value("LabelTestCriterionUnit", 0, off, "");
    value("LabelTestCriterionDays", 0, off, "к сроку:");
    row("EditTestCriterionDays", "QLineEdit", 0, "", off);
    value("LabelTestCriterionDaysUnit", 0, off, "сут");
    row("CheckTestCriterionStop", "QCheckBox", 0, "стоп по решению", off);

    // Tab "График U".
    group("GroupBox28", 1, " Графики заряда/разряда объекта ", {4, -1, 599, 450});
    row("ChartCHDCH", "ChartWidget", 1, "", on, on, off, {8, 16, 585, 425});
    group("GroupBox19", 1, " Управление ", {4, 453, 254, 83});
    value("Label207", 1, off, test);
    value("LabelTEST2", 1, on);
    button("ButtonSTART2", 1, start, on);
    button("ButtonSTOP2", 1, stop, on);
    group("GroupBox29", 1, " График ", {267, 453, 336, 83});
    row("CheckBoxChartCHDCHPoins", "QCheckBox", 1, "Точки", on, on, off, Free, on);
    value("Label234", 1, off, "U:");
    // A swatch row marked wired is checked through clicked() without an argument, unlike the
    // buttons and check boxes; components() picks the signature by class name.
    row("PanelColorLineSeriesCHDCHU", "ColorSwatch", 1, "", on, on, off, Free, on);
    value("Label230", 1, off, "Фон:");
    row("PanelColor_ChartBackGround", "ColorSwatch", 1, "", on, on, off, Free, on);
    value("Label233", 1, off, "Сетка:");
    row("PanelColor_ChartGrid", "ColorSwatch", 1, "", on, on, off, Free, on);
    button("ButtonSaveChartCHDCHPct", 1, "Сохранить как картинку...", on);

    // Tab "Настройки".
    group("GroupBoxTCP", 2, " TCP ", {4, -1, 294, 82});
    value("Label_Server_IP", 2, off, "IP прибора:");
    row("Edit_Server_IP", "QLineEdit", 2, "");
    value("Label_Client_IP", 2, off, "IP ПК:");
    button("BConnect", 2, "Подключиться", off);
    button("BDisconnect", 2, "Разъединить", off);
    row("CheckBoxAutoConnect", "QCheckBox", 2, "Подключаться автоматически");
    row("Memo_Settings", "LineMemo", 2, "", on, off);
    group("GroupBox1", 2, " Управление аппаратной частью прибора ", {4, 87, 294, 66});
    value("Label19", 2, off, "Пароль:");
    row("EditPASSWORD", "QLineEdit", 2, "");
    row("RadioB_AUTO", "QRadioButton", 2, "Автоматически");
    row("RadioB_HAND", "QRadioButton", 2, "Вручную", off);
    group("GroupBox2", 2, " Ключ измерения напряжения на объекте ", {308, -1, 294, 82});
    button("ButtonKU_On", 2, switchOn, off);
    button("ButtonKU_Off", 2, switchOff, off);
    value("Label20", 2, off, "Состояние:");
    value("Label_KU", 2, on);
    group("GroupBox13", 2, " Делители напряжения на измерительном входе ", {308, 87, 294, 220});
    // Three rows for each divider: for "5" they are Label_Div5, ButtonDiv5_On and ButtonDiv5_Off.
    // The buttons start disabled, yet their handlers must already be connected.
    for (const char* d : {"5", "25", "125"}) {
        value((QString("Label_Div%1").arg(d)), 2, on);
        button((QString("ButtonDiv%1_On").arg(d)), 2, switchOn, off);
        button((QString("ButtonDiv%1_Off").arg(d)), 2, switchOff, off);
    }
    value("Label77", 2, off, "Делитель 1:5");
    value("Label114", 2, off, "Делитель 1:25");
    value("Label115", 2, off, "Делитель 1:125");
    group("GroupBox3", 2, " Чип EEPROM ", {4, 159, 295, 148});
    value("Label73", 2, off, "Записей");
    value("Label74", 2, off, "%");
    value("Label9", 2, off, "Заполнение:");
    value("LabelEEKpCnt", 2, off);
    value("LabelEEKpCntPnt", 2, on);
    value("Label10", 2, off, "Заполнение >80%:");
    value("LabelEEKp80Pnt", 2, on);
    // The one push button listed as having no handler: it must be disabled and its clicked(bool)
    // must have no receivers. Connecting it means changing this row too.
    button("Button18", 2, "Очистить", off, off);
    value("Label1", 2, off, "Переполнение:");
    value("LabelEEKpOvf", 2, on);
    value("Label67", 2, off, "Переполнение буфера:");
    value("LabelLabelEEKpBftOvf", 2, on);
    value("Label66", 2, off, "Загрузка данных:");
    row("ProgressBarEEKp", "QProgressBar", 2, "");
    group("GroupBox8", 2, " Коэффициенты пересчета напряжения ", {4, 311, 598, 122});
    value("Label68", 2, off, "Напряжение:");
    value("Label5", 2, off, "АЦП");
    value("Label6", 2, off, "В");
    value("Label_AdcU", 2, off);
    value("Label_U", 2, on);
    value("Label21", 2, off, "ед. АЦП / В");
    value("Label17", 2, off, "Текущие значения коэффициентов:");
    value("Label46", 2, off, "Без делителя");
    value("Label11", 2, off, "Делитель 1:5");
    value("Label14", 2, off, "Делитель 1:25");
    value("Label16", 2, off, "Делитель 1:125");
    // The empty suffix stands for the coefficient without a divider and gives Edit_UScale,
    // Button_UScale and Label_UScale. Four suffixes with three rows each make twelve rows.
    for (const char* d : {"", "5", "25", "125"}) {
        row((QString("Edit_UScale%1").arg(d)), "QLineEdit", 2, "1", off);
        button((QString("Button_UScale%1").arg(d)), 2, set, off);
        value((QString("Label_UScale%1").arg(d)), 2, off, "158.2347");
    }
    group("GroupBox23", 2, " Управление тестированием объекта ", {4, 436, 242, 101});
    value("Label224", 2, off, test);
    value("LabelTEST4", 2, on);
    button("ButtonSTART4", 2, start, on);
    button("ButtonSTOP4", 2, stop, on);
    group("GroupBox15", 2, " Дополнительно ", {255, 436, 347, 101});
    value("Label117", 2, off, "Заданное напряжение окончания теста (АЦП):");
    value("Label_UEnd", 2, on);
    value("Label7", 2, off, "Заданное время окончания теста (АЦП):");
    value("Label_TEnd", 2, on);
    value("Label110", 2, off, "Ход часов прибора:");
    value("Label_Time", 2, on);
    value("Label70", 2, off, "Период обновления, мс:");
    value("LabelPntTmStp", 2, on);
    value("Label8", 2, off, "Период измерения:");
    value("Label_MesPrd", 2, on);
    // The tab widget is 617 pixels wide in a window of 613, so its right edge lies outside the
    // window. It ends at 2 + 567 = 569, above the footer labels, which start at 575.
    row("PageControl", "QTabWidget", -1, "", on, on, off, {0, 2, 617, 567});
    // A page counts as standing on itself: TabOf() begins its search with the widget it is given,
    // so page 0 reports tab 0.
    row("TabSheet2", "QWidget", 0, "");
    // The pages behind the current tab are hidden by the tab widget itself.
    row("TabSheet3", "QWidget", 1, "", on, off);
    row("TabSheetSettings", "QWidget", 2, "", on, off);
    return rows;
}

} // namespace

// All test functions share one window, created in initTestCase() and destroyed in
// cleanupTestCase(), and Qt Test runs them in the order of declaration. The order matters:
// components() needs the form's initial states, so it comes before tabs(), which shows the window
// and lets events run. Functions that change a control put it back for those that follow, and the
// one that closes the window stands last.
class TestWindow : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // The directory the process started in, restored at the end because the current directory is
    // changed for the whole process.
    QString startDir_;
    QStringList messages_;
    // Starts at the value timersAndSocket() rejects, so that check passes only on a reading really
    // taken from the new window.
    bool reconnectActiveAtCreation_ = true;
    std::unique_ptr<TMF> window_;

    // Tab index holding the widget, -1 for the footer on the window itself.
    int TabOf(const QWidget* w) const {
        // Climbs from the widget through its parents until one of them is a page of the tab
        // widget. For a label in a group box on "График U", the label and the box both give -1 and
        // the page then gives 1. Reaching the window, or running out of parents, means the widget
        // stands on no page.
        for (const QWidget* p = w; p && p != window_.get(); p = p->parentWidget()) {
            const int index = window_->ui->PageControl->indexOf(const_cast<QWidget*>(p));
            if (index >= 0) return index;
        }
        return -1;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // The settings load writes Settings.bin into the current directory.
        startDir_ = QDir::currentPath();
        // Must come before the window is created: the settings file is addressed relative to the
        // current directory, and this keeps it inside the temporary one.
        QVERIFY(QDir::setCurrent(dir_.path()));
        // The handler captures this object, so cleanupTestCase() has to replace it before the
        // object goes.
        SetMessageHandler([this](const QString& text) { messages_ << text; });
        // The device state is global and outlives a window, so it is set to its defaults before
        // the window is built on it.
        DevState = DeviceState{};
        window_ = std::make_unique<TMF>();
        // The global pointer must follow the life of the window: set once it has been constructed,
        // null again after its destruction, as cleanupTestCase() checks.
        QCOMPARE(MF, window_.get());
        // The watchdog's first tick switches the reconnection clock on; until then it is off.
        reconnectActiveAtCreation_ = window_->TimerConnect->isActive();
        // No event loop runs until the form's own states are checked: the status refresh would
        // rewrite them at its first tick.
    }

    void cleanupTestCase() {
        // The window goes first, while the message handler and the temporary directory it worked
        // with are still in place.
        window_.reset();
        QCOMPARE(MF, nullptr);
        SetMessageHandler({});
        // Leaves the temporary directory before the destructor of dir_ deletes it.
        QDir::setCurrent(startDir_);
    }

    // Qt Test pairs this with components() by the _data suffix. Each column's name and type must
    // match a QFETCH there, and the values streamed into a row must follow the order of the
    // columns.
    void components_data() {
        QTest::addColumn<QString>("cls");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<QRect>("place");
        QTest::addColumn<bool>("wired");
        for (const Component& c : Inventory())
            QTest::newRow(qPrintable(c.name))
                << c.cls << c.tab << c.text << c.enabled << c.visible << c.bold << c.place << c.wired;
    }

    // Runs once per inventory row. A failed check ends only that row, so one run reports each
    // component that differs.
    void components() {
        QFETCH(QString, cls);
        QFETCH(int, tab);
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        QFETCH(bool, visible);
        QFETCH(bool, bold);
        QFETCH(QRect, place);
        QFETCH(bool, wired);

        const QString name = QString::fromLatin1(QTest::currentDataTag());
        const QList<QWidget*> found = window_->findChildren<QWidget*>(name);
        // The search goes through all levels below the window: 0 means the component is missing or
        // renamed, 2 or more that its name is used twice.
        QCOMPARE(found.size(), 1);
        QWidget* w = found.front();
        QCOMPARE(QString::fromLatin1(w->metaObject()->className()), cls);
        QCOMPARE(TabOf(w), tab);
        QCOMPARE(Caption(w), text);
        QCOMPARE(w->isEnabled(), enabled);
        // isVisible() would be false for every widget here, since the window has not been shown
        // yet. isHidden() tells the explicit state of the widget itself.
        QCOMPARE(!w->isHidden(), visible);
        QCOMPARE(w->font().bold(), bold);
        if (place != Free) QCOMPARE(w->geometry(), place);
        // The receiver count goes by the exact signature: ColorSwatch declares its click without
        // an argument, Qt's buttons with a bool.
        const char* clicked = cls == "ColorSwatch" ? SIGNAL(clicked()) : SIGNAL(clicked(bool));
        if (wired)
            QVERIFY(Receivers(w, clicked) > 0);
        else if (cls == "QPushButton")
            QCOMPARE(Receivers(w, clicked), 0);
    }

    // Every named widget of the window is in the inventory: nothing stray, nothing left unnamed.
    void inventoryIsComplete() {
        // The names are compared as sets in both directions, so a widget without a row and a row
        // without a widget are reported separately, each by name.
        QSet<QString> expected, actual;
        for (const Component& c : Inventory())
            expected << c.name;
        for (const QWidget* w : window_->findChildren<QWidget*>()) {
            // Qt's own parts: the tab bar's scroll buttons and the widgets named qt_*.
            const QString name = w->objectName();
            // Widgets found below the window have a parent widget, so parentWidget() is not null
            // here.
            if (!name.isEmpty() && !name.startsWith("qt_") && !w->parentWidget()->inherits("QTabBar"))
                actual << name;
        }
        // subtract() changes the set it is called on, hence the copies: the second difference
        // still needs both sets whole.
        const QStringList stray = QSet(actual).subtract(expected).values();
        const QStringList missing = QSet(expected).subtract(actual).values();
        QVERIFY2(stray.isEmpty(), qPrintable("not in the inventory: " + stray.join(' ')));
        QVERIFY2(missing.isEmpty(), qPrintable("missing: " + missing.join(' ')));
    }

    void windowFrame() {
        TMF& w = *window_;
        QCOMPARE(w.windowTitle(), QString("KvR7 РЕГИСТРАТОР САМОРАЗРЯДА"));
        // The version stands over the tab headers, never in the caption.
        QCOMPARE(w.ui->PageControl->tabBar()->toolTip(), QString("Станция KvR7, версия " KVR7_VERSION));
        // Equal current, minimum and maximum sizes are what make the window impossible to resize.
        QCOMPARE(w.size(), QSize(613, 599));
        QCOMPARE(w.minimumSize(), QSize(613, 599));
        QCOMPARE(w.maximumSize(), QSize(613, 599));
        const Qt::WindowFlags flags = w.windowFlags();
        QVERIFY(w.isWindow());
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        // The centre is taken within the available area of the screen, without panels and docks.
        // QRect::center() rounds to whole pixels, so an offset of one pixel on each axis, a
        // Manhattan length of 2, is still accepted.
        const QPoint offCentre =
            w.geometry().center() - QGuiApplication::primaryScreen()->availableGeometry().center();
        QVERIFY2(offCentre.manhattanLength() <= 2, "the window opens centred on the screen");
        QCOMPARE(w.backgroundRole(), QPalette::Button);
        QVERIFY(w.autoFillBackground());

        // The layout was drawn for 11-pixel Liberation fonts; a missing font package shows here.
        QCOMPARE(QFontInfo(w.font()).family(), QString("Liberation Sans"));
        // QFontInfo describes the font actually used, whereas QFont would only repeat the request
        // and hide a substitution.
        QCOMPARE(QFontInfo(w.ui->Label9->font()).pixelSize(), 11);
        QCOMPARE(QFontInfo(w.ui->LabelTEST1->font()).family(), QString("Liberation Sans"));
        QCOMPARE(QFontInfo(w.ui->LabelTEST1->font()).pixelSize(), 11);
        // The results list, its two headings and the settings memo need a fixed pitch, since the
        // headings are aligned with spaces. The casts give the four different classes one element
        // type for the list.
        for (QWidget* mono :
             {static_cast<QWidget*>(w.ui->MemoSelfRez), static_cast<QWidget*>(w.ui->Label2),
              static_cast<QWidget*>(w.ui->Label63), static_cast<QWidget*>(w.ui->Memo_Settings)}) {
            QCOMPARE(QFontInfo(mono->font()).family(), QString("Liberation Mono"));
            QCOMPARE(QFontInfo(mono->font()).pixelSize(), 11);
        }
    }

    void tabs() {
        const QTabWidget* pages = window_->ui->PageControl;
        QCOMPARE(pages->geometry(), QRect(0, 2, 617, 567));
        QCOMPARE(pages->count(), 3);
        const QStringList names{"TabSheet2", "TabSheet3", "TabSheetSettings"};
        const QStringList captions{"Управление", "График U", "Настройки"};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(pages->widget(i)->objectName(), names[i]);
            QCOMPARE(pages->tabText(i), captions[i]);
        }
        QCOMPARE(pages->currentIndex(), 0);
        // Every group box must fit the page under the tab bar. The tab widget lays out its pages when
        // shown, and only the current one, but all take its size.
        window_->show();
        // Sizes of the pages are valid only after the window has been laid out on the screen, so
        // the heights are read after the exposure.
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        const int pageHeight = pages->currentWidget()->height();
        // QRect::bottom() is the last row inside the box, top + height - 1. The box at 436 with
        // height 101 ends at 536, so the page must be at least 537 pixels high.
        for (int i = 0; i < 3; ++i)
            for (const QGroupBox* group : pages->widget(i)->findChildren<QGroupBox*>())
                QVERIFY2(group->geometry().bottom() < pageHeight,
                         qPrintable(QString("%1 ends at %2, its page at %3")
                                        .arg(group->objectName())
                                        .arg(group->geometry().bottom())
                                        .arg(pageHeight - 1)));
    }

    void timersAndSocket() {
        struct Expected {
            QTimer* timer;
            int interval;
            bool active;
        };
        const TMF& w = *window_;
        // The receive timer ticks only while bytes wait; with no connection it stops at its first tick.
        QTRY_VERIFY(!w.Timer_100Hz->isActive());
        // Intervals are in milliseconds. The last column is the state now for the first three
        // timers, but the state right after construction for TimerConnect.
        for (const Expected& e : {Expected{w.Timer_100Hz, 5, false}, Expected{w.TimerRdr, 200, true},
                                  Expected{w.TimerDTest, 100, true}, Expected{w.TimerConnect, 3000, false}}) {
            QVERIFY(e.timer);
            QCOMPARE(e.timer->parent(), window_.get());
            QCOMPARE(e.timer->interval(), e.interval);
            // By this time the watchdog has already ticked and may have started TimerConnect, so
            // the value saved in initTestCase() is used for it.
            QCOMPARE(e.timer == w.TimerConnect ? reconnectActiveAtCreation_ : e.timer->isActive(), e.active);
            QVERIFY(!e.timer->isSingleShot());
            // Exactly one: a handler connected twice would run twice at each tick.
            QCOMPARE(Receivers(e.timer, SIGNAL(timeout())), 1);
        }
        QCOMPARE(w.Timer_100Hz->timerType(), Qt::PreciseTimer);
        // Waits for the other half of the rule: with no frames arriving, the watchdog itself must
        // switch the reconnection timer on.
        QTRY_VERIFY(w.TimerConnect->isActive());
        QVERIFY(w.ClientSocket);
        QCOMPARE(w.ClientSocket->parent(), window_.get());
        // Automatic connection is off in fresh settings, so nothing has been dialled even though
        // the reconnection timer runs.
        QVERIFY(!w.ClientSocket->Active());
        QVERIFY(static_cast<bool>(w.ClientSocket->OnError));
    }

    void entryControls() {
        const Ui::TMF& ui = *window_->ui;
        struct Combo {
            QComboBox* box;
            QStringList items;
            QString text;
            int index;
        };
        // The end time's unit is sent to the instrument: the "ч" shown is the item selected.
        for (const Combo& c :
             {Combo{ui.ComboBoxURange, {"3В", "15В", "75В", "370В"}, "3В", -1},
              Combo{ui.ComboBoxDCHSelfEndT, {"с", "мин", "ч", "сут", "нед", "мес", "лет"}, "ч", 2}}) {
            QVERIFY(c.box->isEditable());
            QCOMPARE(c.box->count(), c.items.size());
            for (int i = 0; i < c.items.size(); ++i)
                QCOMPARE(c.box->itemText(i), c.items[i]);
            // For ComboBoxURange this is -1 although "3В" is displayed: code that reads the index
            // gets no selection until an item is picked, while code that reads the text gets a
            // valid range.
            QCOMPARE(c.box->currentIndex(), c.index);
            QCOMPARE(c.box->currentText(), c.text);
        }
        QCOMPARE(ui.EditPASSWORD->echoMode(), QLineEdit::Password);
        ui.EditPASSWORD->setText("12ab");
        // The mask character depends on the widget style, so this also pins asterisks, one per
        // typed character.
        QCOMPARE(ui.EditPASSWORD->displayText(), QString("****"));
        ui.EditPASSWORD->clear();
        QVERIFY(ui.RadioB_AUTO->isChecked());
        QVERIFY(!ui.RadioB_HAND->isChecked());
        // Radio buttons exclude each other automatically only among children of the same parent;
        // under different parents both could be checked at once.
        QCOMPARE(ui.RadioB_AUTO->parentWidget(), ui.RadioB_HAND->parentWidget());
        QVERIFY(!ui.CheckBoxAutoConnect->isChecked());
        QVERIFY(!ui.CheckBoxChartCHDCHPoins->isChecked());
        QCOMPARE(ui.ProgressBarEEKp->minimum(), 0);
        QCOMPARE(ui.ProgressBarEEKp->maximum(), 100);
        QCOMPARE(ui.MemoSelfRez->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(ui.Memo_Settings->lineWrapMode(), QPlainTextEdit::NoWrap);
        for (const ColorSwatch* swatch :
             {ui.PanelColorLineSeriesCHDCHU, ui.PanelColor_ChartBackGround, ui.PanelColor_ChartGrid})
            QCOMPARE(swatch->size(), QSize(17, 17));
        QCOMPARE(ui.PanelColor_ChartBackGround->toolTip(),
                 QString("Выбор цвета фона области построения графиков"));
        QCOMPARE(ui.PanelColor_ChartGrid->toolTip(),
                 QString("Выбор цвета координатной сетки области построения графиков"));
    }

    // Static captions, and the longest texts the status refresh writes into value labels, fit their places.
    void captionsFit() {
        // Keys are object names, values the widest text expected in that label. 65535 is the
        // largest 16-bit value and 281474976710655 the largest 48-bit one. A label whose text gets
        // a longer form needs its entry here updated, because labels not listed are measured with
        // the text they hold.
        const QHash<QString, QString> longest{
            {"LabelIP", "Прибор  IP 255.255.255.255"},
            {"Label_Client_IP", "IP ПК:            255.255.255.255"},
            {"LabelUState", "104.856 В"},
            {"LabelModeState", "ТЕСТ ЗАВЕРШЕН"},
            {"LabelTEST1", "ВЫПОЛНЯЕТСЯ"},
            {"LabelTEST2", "ВЫПОЛНЯЕТСЯ"},
            {"LabelTEST4", "ВЫПОЛНЯЕТСЯ"},
            {"Label_KU", "ОТКЛЮЧЕН"},
            {"Label_Div5", "ОТКЛЮЧЕН"},
            {"Label_Div25", "ОТКЛЮЧЕН"},
            {"Label_Div125", "ОТКЛЮЧЕН"},
            {"LabelEEKpCnt", "65535"},
            {"LabelEEKpCntPnt", "12602.9"},
            {"LabelEEKp80Pnt", "ЕСТЬ"},
            {"LabelEEKpOvf", "ПРОИЗОШЛО!"},
            {"LabelLabelEEKpBftOvf", "ПРОИЗОШЛО!"},
            {"Label_AdcU", "65535"},
            {"Label_U", "104.856"},
            {"Label_UScale", "1000.000"},
            {"Label_UScale5", "1000.000"},
            {"Label_UScale25", "1000.000"},
            {"Label_UScale125", "1000.000"},
            {"Label_UEnd", "65535"},
            {"Label_TEnd", "281474976710655"},
            {"Label_Time", "281474976710655"},
            {"LabelPntTmStp", "99999.9"},
            {"Label_MesPrd", "23:59:59"},
            {"LabelTestElapsed", "999 сут 23 ч 59 мин"},
            {"LabelTestRemaining", "испытание завершено"},
            {"LabelTestWaiting", "65535"},
            {"LabelTestLast", "104,856 В, через 999 сут 23 ч 59 мин после начала"},
            {"LabelTestRate", "-1234,56 мВ/сут"},
        };
        for (QLabel* label : window_->findChildren<QLabel*>()) {
            if (label->objectName().isEmpty()) continue;
            const QString saved = label->text();
            const QString text = longest.value(label->objectName(), saved);
            label->setText(text);
            const QSize need = label->sizeHint();
            // The old text is put back before the check, because a failed QVERIFY2 returns at once
            // and would leave the sample text in the shared window.
            label->setText(saved);
            QVERIFY2(need.width() <= label->width() && need.height() <= label->height(),
                     qPrintable(QString("%1 \"%2\" needs %3x%4, has %5x%6")
                                    .arg(label->objectName(), text)
                                    .arg(need.width())
                                    .arg(need.height())
                                    .arg(label->width())
                                    .arg(label->height())));
        }
        // The path label is cut to 224 pixels by the path display.
        QVERIFY(window_->ui->LabelSelfRezFile->width() >= 224);
        for (QAbstractButton* button : window_->findChildren<QAbstractButton*>()) {
            if (button->objectName().isEmpty() || button->text().isEmpty()) continue;
            // A push button is measured as its text plus 8 pixels, since its size hint includes
            // the generous padding of the style. Check boxes and radio buttons use the size hint,
            // which accounts for the indicator beside the text.
            const int need = qobject_cast<QPushButton*>(button)
                                 ? button->fontMetrics().horizontalAdvance(button->text()) + 8
                                 : button->sizeHint().width();
            QVERIFY2(need <= button->width(), qPrintable(button->objectName()));
        }
        // The 16 pixels leave room at both ends of the title within the frame.
        for (QGroupBox* group : window_->findChildren<QGroupBox*>())
            QVERIFY2(group->fontMetrics().horizontalAdvance(group->title()) + 16 <= group->width(),
                     qPrintable(group->objectName()));
    }

    // Closing runs the settings save and lets the window close.
    // The object's and the note's limits are shown where they are typed; what goes past one is not taken
    // without a word.
    void identityLimitsAreShown() {
        auto* object = window_->findChild<QLineEdit*>(QStringLiteral("EditTestObject"));
        auto* note = window_->findChild<QLineEdit*>(QStringLiteral("EditTestNote"));
        QVERIFY(object && note);
        QVERIFY2(object->placeholderText().contains(QStringLiteral("до 60 знаков")),
                 qPrintable(object->placeholderText()));
        // A placeholder wider than the field would be cut off and the limit in it could go unseen;
        // 8 pixels are allowed for the margins.
        QVERIFY(object->fontMetrics().horizontalAdvance(object->placeholderText()) + 8 <= object->width());
        QVERIFY(object->toolTip().contains(QStringLiteral("не длиннее 60 знаков")));
        QVERIFY(note->toolTip().contains(QStringLiteral("не длиннее 200 знаков")));
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        object->clear();
        object->setFocus();
        // Fills the field to two characters short of the limit in one step. Of the five keys typed
        // next, "1" and "2" bring it to 60 and "345" must be refused, with the tooltip telling
        // why.
        object->insert(QString(58, u'Я'));
        QTest::keyClicks(object, QStringLiteral("12345"));
        QCOMPARE(object->text(), QString(58, u'Я') + QStringLiteral("12"));
        // Polled, as the tooltip may appear only after further events have been handled.
        QTRY_VERIFY2(QToolTip::text().contains(QStringLiteral("Не длиннее 60 знаков")),
                     qPrintable(QToolTip::text()));
        QToolTip::hideText();
        object->clear();
        // Leaves the window hidden for closeSavesSettings(); Qt sends the close event to a hidden
        // window as well.
        window_->hide();
    }

    void closeSavesSettings() {
        // Earlier steps have already written this file, so it is removed first: its presence
        // afterwards proves that closing wrote it.
        QFile::remove(dir_.filePath("Settings.bin"));
        // close() returns true only if the window accepted the close event.
        QVERIFY(window_->close());
        QVERIFY(!window_->isVisible());
        QVERIFY(QFile::exists(dir_.filePath("Settings.bin")));
    }
};

// Supplies main() with the application object the widgets need. The class is declared in a source
// file, so its generated meta-object code has to be included below it.
QTEST_MAIN(TestWindow)
#include "test_window.moc"
