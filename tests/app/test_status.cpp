/*
 * Runs the station window's status pass by hand and checks what it leaves on the form and in
 * DevState. The tests set DevState fields or form widgets, call RefreshStatus and read back texts,
 * colours, enabled states or the computed task. The temporary folder becomes the working
 * directory, with the access code in it, before the first window is built; each test then gets a
 * reset DevState and a new window. The last two tests look at the drawing itself, through paint
 * events and through the pixels of a grabbed image.
 */
#include "app/tmf.h"
#include "link/devicestate.h"
#include "platform/messagebox.h"
#include "platform/numtext.h"
#include "platform/tcolor.h"
#include "ui_tmf.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

// The status refresh on the real window, built from its form.
class TestTmfStatus : public QObject {
    Q_OBJECT

    QTemporaryDir workDir_;
    std::unique_ptr<TMF> window_;
    QStringList messages_;

    // Usable only between init and cleanup; outside them window_ is null.
    Ui::TMF& Ui() { return *window_->ui; }

private slots:
    void initTestCase() {
        QVERIFY(workDir_.isValid());
        QVERIFY(QDir::setCurrent(workDir_.path()));
        SetMessageHandler([this](const QString& text) { messages_ << text; });
        QFile code(workDir_.filePath(QStringLiteral("AccessCode.bin")));
        QVERIFY(code.open(QIODevice::WriteOnly));
        // The file ends in a line break, while the gate test types just the four digits: the line
        // end is no part of the code.
        code.write("2468\r\n");
    }

    void init() {
        // DevState is global and outlives the window, so without this a link set alive by one test
        // would still be up in the next.
        DevState = DeviceState{};
        SetStationLocale(QLocale::c());
        window_ = std::make_unique<TMF>();
        // The passes are driven by hand; the watchdog and the receive loop would interfere.
        for (QTimer* timer :
             {window_->Timer_100Hz, window_->TimerRdr, window_->TimerDTest, window_->TimerConnect})
            timer->stop();
    }

    void cleanup() { window_.reset(); }

    void linkDown() {
        window_->RefreshStatus();
        QCOMPARE(Ui().LabelIP->text(), QStringLiteral("Соединения НЕТ!"));
        QVERIFY(Ui().Label_Client_IP->text().startsWith(QStringLiteral("IP ПК:            ")));
        QCOMPARE(Ui().ProgressBarEEKp->value(), 0);
        for (const QLabel* label :
             {Ui().LabelUState,     Ui().LabelModeState,  Ui().Label_KU,     Ui().LabelEEKpCnt,
              Ui().LabelEEKpCntPnt, Ui().LabelEEKp80Pnt,  Ui().LabelEEKpOvf, Ui().LabelLabelEEKpBftOvf,
              Ui().Label_AdcU,      Ui().Label_U,         Ui().Label_UScale, Ui().Label_UScale5,
              Ui().Label_UScale25,  Ui().Label_UScale125, Ui().Label_UEnd,   Ui().Label_TEnd,
              Ui().Label_Time,      Ui().LabelPntTmStp,   Ui().Label_MesPrd, Ui().Label_Div5,
              Ui().Label_Div25,     Ui().Label_Div125,    Ui().LabelTEST1,   Ui().LabelTEST2,
              Ui().LabelTEST4})
            QCOMPARE(label->text(), QStringLiteral("?"));
        for (const QLabel* label :
             {Ui().LabelModeState, Ui().Label_KU, Ui().LabelEEKp80Pnt, Ui().Label_Div5, Ui().LabelTEST1})
            QCOMPARE(FontColor(label), clBlack);
        // The list type is spelled out because the controls are of different classes, and a braced
        // list of mixed pointers gives the loop no common type to deduce.
        for (const QWidget* control : std::initializer_list<const QWidget*>{
                 Ui().EditPASSWORD, Ui().RadioB_AUTO, Ui().RadioB_HAND, Ui().ButtonKU_On, Ui().ButtonDiv5_On,
                 Ui().Edit_UScale, Ui().Button_UScale, Ui().ButtonSTART1, Ui().ButtonSTOP2,
                 Ui().ButtonSelfRezFile})
            QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
        QCOMPARE(Ui().LabelSelfRezFile->text(), QStringLiteral("Файл не выбран!"));
    }

    // Manual control opens in two steps: the right code only enables the manual choice, and
    // choosing it enables the controls. Every step is followed by a pass before it is checked.
    void manualControlThroughTheGate() {
        DevState.Link.LinkAlive = true;
        DevState.Telemetry.DevMode = 1;
        DevState.Telemetry.EeRecCount = 2;
        DevState.Telemetry.EeRecCountMax = 3;
        window_->RefreshStatus();
        QCOMPARE(Ui().LabelModeState->text(), QStringLiteral("ПРОСТОЙ"));
        // The bar shows the share still free: with 2 records of at most 3, (3 - 2) * 100 / 3 gives
        // 33, where the used share would give 66.
        QCOMPARE(Ui().ProgressBarEEKp->value(), 33);
        QVERIFY(!Ui().RadioB_HAND->isEnabled());
        QCOMPARE(Ui().LabelTEST2->text(), QStringLiteral("ОСТАНОВЛЕНО"));

        Ui().EditPASSWORD->setText(QStringLiteral("2468"));
        window_->RefreshStatus();
        QVERIFY(Ui().RadioB_HAND->isEnabled());
        QVERIFY(Ui().RadioB_AUTO->isChecked());
        Ui().RadioB_HAND->setChecked(true);
        window_->RefreshStatus();
        QVERIFY(Ui().ButtonKU_On->isEnabled());
        QVERIFY(!Ui().ButtonKU_Off->isEnabled());
        QVERIFY(Ui().Edit_UScale->isEnabled());
        QCOMPARE(Ui().LabelTEST4->text(), QStringLiteral("ВРУЧНУЮ"));
        QCOMPARE(FontColor(Ui().LabelTEST4), clFuchsia);

        // One digit off while manual control is already on: the pass must take it back, returning
        // the choice to automatic and locking the controls, not merely refuse a new entry.
        Ui().EditPASSWORD->setText(QStringLiteral("2469"));
        window_->RefreshStatus();
        QVERIFY(Ui().RadioB_AUTO->isChecked());
        QVERIFY(!Ui().RadioB_HAND->isChecked());
        QVERIFY(!Ui().ButtonKU_On->isEnabled());
        QVERIFY(!Ui().Edit_UScale->isEnabled());
    }

    // No link is set up here, so the task has to be computed from the form alone.
    void taskFromTheForm() {
        Ui().ComboBoxURange->setCurrentIndex(3);
        Ui().EditDCHSelfEndU->setText(QStringLiteral("100"));
        Ui().ComboBoxDCHSelfEndT->setCurrentIndex(2);
        Ui().EditDCHSelfEndT->setText(QStringLiteral("1"));
        window_->RefreshStatus();
        QVERIFY(DevState.Task.TaskDiv125);
        QCOMPARE(int(DevState.Task.TaskUEnd), 500);
        // One hour in device ticks: 1 * 3600 * 15625 = 56250000, index 2 of the time box standing
        // for hours.
        QCOMPARE(qint64(DevState.Task.TaskTEnd), qint64(56250000));
    }

    void steadyPassPaintsNothing() {
        // An idle station runs this pass five times a second: with nothing changed it must not make the
        // window draw anything, the footer mark included.
        window_->show();
        // A window that is not exposed gets no paint events, and the check below would then pass
        // without testing anything.
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        DevState.Link.LinkAlive = true;
        DevState.Telemetry.DevMode = 1;
        window_->RefreshStatus();
        // The first pass does change the form; its repaints are delivered during this wait, before
        // counting begins.
        QTest::qWait(50);
        struct PaintCounter : QObject {
            QStringList painted;
            // Returning false lets every event go on to its receiver, so the counter watches the
            // drawing without altering it.
            bool eventFilter(QObject* watched, QEvent* event) override {
                if (event->type() == QEvent::Paint) painted << watched->objectName();
                return false;
            }
        } counter;
        // A filter on the application sees the events of all its widgets, so a repaint anywhere in
        // the window is caught, not just one of the labels.
        qApp->installEventFilter(&counter);
        for (int pass = 0; pass < 3; ++pass) {
            window_->RefreshStatus();
            // Qt only schedules a repaint on update(); it arrives when the event loop runs, so
            // without this wait nothing would be counted.
            QTest::qWait(20);
        }
        qApp->removeEventFilter(&counter);
        QVERIFY2(counter.painted.isEmpty(), qPrintable(counter.painted.join(u' ')));
    }

    void footerMarkIsDrawn() {
        window_->RefreshStatus();
        const QImage image = window_->grab().toImage();
        // The points are taken from the label's corner in window coordinates, so they follow the
        // label if the form is rearranged. They match image pixels only at a device pixel ratio of
        // 1.
        const QPoint origin = Ui().Label_Qwelt_1->mapTo(window_.get(), QPoint(0, 0));
        // On the rule over the labels, on the stroke between them, and clear of the mark above it.
        QCOMPARE(image.pixelColor(origin + QPoint(30, -2)), QColor(Qt::black));
        QCOMPARE(image.pixelColor(origin + QPoint(18, 3)), QColor(Qt::black));
        // Four pixels above the first point: this keeps a wholly black area from passing for the
        // mark.
        QVERIFY(image.pixelColor(origin + QPoint(30, -6)) != QColor(Qt::black));
    }
};

QTEST_MAIN(TestTmfStatus)
#include "test_status.moc"
