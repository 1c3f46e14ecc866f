/*
 * Exercises the program's widgets, message boxes and dialogs in a real StationApplication, with
 * its own event loops running. A modal box blocks whoever opens it, so a case first queues an
 * action with WhenModal and then makes the blocking call; the action runs inside the box's loop,
 * checks the box and closes it. Message and dialog handlers are program-wide: one left in place
 * would replace the real box in later cases, so the cases that install a handler remove it at
 * their end. The memo cases also bound the memory and time spent on a hundred thousand lines.
 */
#include "platform/application.h"
#include "platform/childprocess.h"
#include "platform/dialogs.h"
#include "platform/linememo.h"
#include "platform/messagebox.h"
#include "platform/processfigures.h"
#include "platform/reentryguard.h"
#include "platform/swatch.h"
#include "platform/tcolor.h"

#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <csignal>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include <functional>
#include <stdexcept>

namespace {

// Runs `action` on the modal dialog of type T once it is up (from inside its event loop). A failed
// check leaves the dialog open, so it is closed here rather than left to hang the test.
template <typename T> void WhenModal(std::function<void(T*)> action) {
    // The timer fires only when an event loop runs, which is normally the one inside the blocking
    // call that follows. WhenModal therefore has to come before the call that opens the dialog.
    QTimer::singleShot(0, [action] {
        T* dialog = nullptr;
        // A modal widget of another type casts to null and the wait goes on. After 5 seconds
        // without a T the action is not run at all, which is why some cases keep a flag to show
        // that it was.
        if (!QTest::qWaitFor([&] { return (dialog = qobject_cast<T*>(QApplication::activeModalWidget())); },
                             5000))
            return;
        // The action may delete the dialog, directly or through its parent; the guarded pointer
        // turns null then and the line below leaves it alone.
        const QPointer<T> watched(dialog);
        action(dialog);
        // Called through QDialog, where done() is public; the file and colour dialogs override it
        // as protected. The call is virtual, so their own version still runs.
        if (watched && watched->isVisible()) static_cast<QDialog*>(watched.data())->done(QDialog::Rejected);
    });
}

// Qt's widget code is built without exception support, so the frames an exception passes through
// do not free their locals (the copied mouse event): a few hundred bytes per exception that
// reaches the application object, which the program accepts.
class LeaksExpected {
public:
#if defined(__SANITIZE_ADDRESS__)
    LeaksExpected() {
        // Leak detection is off for what this thread allocates while the object lives, so its
        // scope should stay as small as the case allows.
        __lsan_disable();
    }
    ~LeaksExpected() {
        __lsan_enable();
    }
#else
    LeaksExpected() = default;
#endif
    // A copy would run the destructor twice for one constructor and leave the disable and enable
    // calls unpaired.
    LeaksExpected(const LeaksExpected&) = delete;
    LeaksExpected& operator=(const LeaksExpected&) = delete;
};

// Asks for an exact match, so the blended pixels at the edges of smoothed text do not count; one
// fully covered pixel is enough.
bool HasPixelOf(const QImage& image, const QColor& color) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == color) return true;
    return false;
}

} // namespace

// Qt Test runs the private slots as cases in the order written here; a slot ending in _data fills
// the table for the case it is named after.
class TestWidgets : public QObject {
    Q_OBJECT

private slots:
    void messageHandlersSwap() {
        QStringList first;
        QStringList second;
        // The setter returns the handler it replaces. An empty one means that the default box was
        // in use.
        QVERIFY(!SetMessageHandler([&](const QString& t) { first << t; }));
        ShowMessage(QStringLiteral("  один"));
        MessageHandler previous = SetMessageHandler([&](const QString& t) { second << t; });
        QVERIFY(previous);
        ShowMessage(QStringLiteral("  два"));
        // The handler handed back is still usable by itself, so its text lands in first although
        // second is the one installed.
        previous(QStringLiteral("  три"));
        QCOMPARE(first, QStringList({QStringLiteral("  один"), QStringLiteral("  три")}));
        QCOMPARE(second, QStringList({QStringLiteral("  два")}));
        // The first call hands back the second handler, and the next finds none, so the default is
        // in place again.
        QVERIFY(SetMessageHandler({}));
        QVERIFY(!SetMessageHandler({}));
    }

    // A handler whose box calls it again (the box's event loop delivers its event once more) runs once at
    // a time, and is free to run again once it has ended, however it ended.
    void reentryGuard() {
        bool running = false;
        int boxes = 0;
        // Held as a std::function so that the message handler below can call it again from inside
        // its own ShowMessage.
        const std::function<void()> handler = [&] {
            const ReentryGuard guard(running);
            if (!guard.Entered()) return;
            ++boxes;
            ShowMessage(QStringLiteral("  box"));
        };
        bool runningAfterNestedCall = false;
        // Plays the part of a box whose event loop delivers the same event again: handler calls
        // ShowMessage, which calls handler. The inner guard is not entered and must not clear the
        // flag on its way out, since the outer call is still running.
        SetMessageHandler([&](const QString&) {
            handler();
            runningAfterNestedCall = running;
        });
        handler();
        QCOMPARE(boxes, 1);
        QVERIFY(runningAfterNestedCall);
        QVERIFY(!running);

        // The exception leaves handler through the guard, whose destructor has to clear the flag;
        // otherwise the handler would stay blocked for good. The count of 2 shows that it did run
        // again after the first, normal end.
        SetMessageHandler([](const QString&) { throw std::runtime_error("the box failed"); });
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, handler());
        QCOMPARE(boxes, 2);
        QVERIFY(!running);
        SetMessageHandler({});
    }

    void defaultMessageIsAModalBox() {
        // The box takes its title from here.
        QCoreApplication::setApplicationName(QStringLiteral("Саморазряд"));
        const QString text = QStringLiteral("  Ошибка записи файла!");
        bool checked = false;
        WhenModal<QMessageBox>([&](QMessageBox* box) {
            QCOMPARE(box->text(), text);
            QCOMPARE(box->windowTitle(), QStringLiteral("Саморазряд"));
            QCOMPARE(box->buttons().size(), 1);
            // The same text raised again while its box is open (a timer in the box's loop) is not
            // stacked; ShowMessage returns at once.
            ShowMessage(text);
            QCOMPARE(QApplication::activeModalWidget(), box);
            // A failed check in the action returns from the action alone, so this flag tells the
            // case that every check above it was reached.
            checked = true;
            // Ends the box's loop, which lets the blocked ShowMessage return.
            box->button(QMessageBox::Ok)->click();
        });
        ShowMessage(text);
        QVERIFY(checked);
    }

    // The box belongs to the active window, which may go (closed by a signal) while the box waits.
    void messageBoxOutlivesItsWindow() {
        auto* window = new QWidget;
        window->show();
        window->activateWindow();
        // The box takes the active window as its parent, so the window must be active before the
        // message is raised.
        QVERIFY(QTest::qWaitForWindowActive(window));
        bool parented = false;
        WhenModal<QMessageBox>([&](QMessageBox* box) {
            parented = box->parentWidget() == window;
            // Deletes the box too, as the window's child, while ShowMessage is still inside the
            // box's loop. The case passes if that call returns without touching the deleted box.
            // The window is on the heap for this reason.
            delete window;
        });
        ShowMessage(QStringLiteral("  Связь потеряна"));
        QVERIFY(parented);
    }

    void exceptionsFromHandlersAreShownAndTheProgramGoesOn() {
        [[maybe_unused]] LeaksExpected leaks;
        QStringList shown;
        SetMessageHandler([&](const QString& t) { shown << t; });
        QPushButton button;
        int clicks = 0;
        connect(&button, &QPushButton::clicked, [&] {
            ++clicks;
            // An exception derived from std::exception is shown with its own text; the int thrown
            // by the second click has none, so the message is empty.
            if (clicks == 1) throw std::runtime_error("  Нет файла");
            if (clicks == 2) throw 42;
        });
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        QTest::mouseClick(&button, Qt::LeftButton);
        QTest::mouseClick(&button, Qt::LeftButton);
        // Throws nothing. It shows that the button still delivers clicks after two exceptions have
        // passed through Qt's code.
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(clicks, 3);
        // Exceptions from timers take the same way as those from clicks. This one is thrown only
        // once events run, hence the waiting comparison below.
        QTimer::singleShot(0, [] { throw std::logic_error("from a timer"); });
        QTRY_COMPARE(shown.size(), 3);
        QCOMPARE(shown,
                 QStringList({QStringLiteral("  Нет файла"), QString(), QStringLiteral("from a timer")}));
        SetMessageHandler({});
    }

    void terminationSignalClosesWhatWaits_data() {
        QTest::addColumn<QString>("waiting");
        QTest::addColumn<int>("signal");
        // With only a window open there is no nested loop to end first; the other rows have one.
        QTest::newRow("window, SIGTERM") << "window" << SIGTERM;
        QTest::newRow("window, SIGINT") << "window" << SIGINT;
        QTest::newRow("message") << "message" << SIGTERM;
        QTest::newRow("question") << "question" << SIGTERM;
        QTest::newRow("save dialog") << "save dialog" << SIGTERM;
        QTest::newRow("colour dialog") << "colour dialog" << SIGTERM;
    }

    // A signal while a box or dialog waits for the operator closes it (a question answers no), no box
    // waits after it, and the window closes the normal way.
    void terminationSignalClosesWhatWaits() {
        QFETCH(QString, waiting);
        QFETCH(int, signal);
        InstallTerminationHandler();
        // The request and its target are program-wide and outlast the case. They are reset on
        // every way out, a failed check included, because messages and questions do not wait while
        // a request is pending.
        const auto forget = qScopeGuard([] {
            ClearTerminationRequest();
            SetTerminationTarget(nullptr);
        });
        QWidget window;
        SetTerminationTarget(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // What the signal leaves open is closed here after a while, so that a failure does not hang.
        bool leftOpen = false;
        const auto closeLeftOver = [&leftOpen] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                leftOpen = true;
                dialog->done(QDialog::Rejected);
            }
        };
        if (waiting == "window") {
            // Nothing blocks here, so the signal can be sent directly; the events run by the
            // waiting check further down close the window.
            AskSelfToEnd(signal);
        } else {
            // The calls below block, so the signal is sent from inside the loop of the box, once a
            // modal widget is really up.
            QTimer::singleShot(0, [signal] {
                if (QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 5000))
                    AskSelfToEnd(signal);
            });
            // Later than the 5 seconds allowed for the box to appear, so this acts only when the
            // signal failed to close it.
            QTimer::singleShot(8000, closeLeftOver);
            SaveDialogSpec request{QStringLiteral("Сохранить"), QStringLiteral("A (*.a)|*.a"), {}, 1};
            // One of these four calls runs in each row. It has to return by itself, with the
            // answer that cancelling would give.
            if (waiting == "message") ShowMessage(QStringLiteral("  Файл настроек не удалось открыть!"));
            if (waiting == "question") QVERIFY(!AskQuestion(QStringLiteral("  Начать?")));
            if (waiting == "save dialog") QVERIFY(!RunSaveDialog(&window, request));
            if (waiting == "colour dialog") QVERIFY(!RunColorDialog(&window, 0));
            QVERIFY(!leftOpen);
        }
        QTRY_VERIFY(!window.isVisible());
        // The request stays set after the window has closed, and the calls below depend on that:
        // with it pending, a message returns without a box and a question answers no.
        QVERIFY(TerminationRequested());

        // If one of the two calls did open a box, this closes it after 2 seconds and the last
        // check fails instead of hanging.
        QTimer::singleShot(2000, closeLeftOver);
        ShowMessage(QStringLiteral("  Файл настроек не удалось перезаписать!"));
        QVERIFY(!AskQuestion(QStringLiteral("  Начать?")));
        QVERIFY(!leftOpen);
    }

    // Qt's own texts speak the window's language.
    void qtDialogsSpeakRussian() {
        const QString file =
            QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_ru.qm");
        if (!QFileInfo::exists(file))
            QSKIP(qPrintable(file + QStringLiteral(" is not installed (Debian package qt6-translations-l10n, "
                                                   "which scripts/install-deps.sh installs)")));
        QDialogButtonBox buttons(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
        QCOMPARE(buttons.button(QDialogButtonBox::Save)->text(), QStringLiteral("Сохранить"));
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Отмена"));
        QFileDialog files;
        // A native dialog has no Qt child widgets in which to look up the label.
        files.setOption(QFileDialog::DontUseNativeDialog);
        QCOMPARE(files.findChild<QLabel*>(QStringLiteral("fileNameLabel"))->text(),
                 QStringLiteral("&Имя файла:"));
        QColorDialog colours;
        colours.setOption(QColorDialog::DontUseNativeDialog);
        QStringList captions;
        // The wanted caption is searched for among all the labels; the joined list appears in the
        // failure text to show what was found.
        for (const QLabel* label : colours.findChildren<QLabel*>())
            captions << label->text();
        QVERIFY2(captions.contains(QStringLiteral("&Основные цвета")), qPrintable(captions.join(u'|')));
    }

    void colourConversions() {
        QCOMPARE(ToQColor(clRed), QColor(Qt::red));
        QCOMPARE(ToQColor(clLime), QColor(Qt::green));
        QCOMPARE(ToQColor(clFuchsia), QColor(Qt::magenta));
        // Red is in the lowest byte and blue in the third: 0x563412 holds red 0x12, green 0x34 and
        // blue 0x56.
        QCOMPARE(ToQColor(0x563412), QColor(0x12, 0x34, 0x56));
        QCOMPARE(FromQColor(QColor(0x12, 0x34, 0x56)), 0x563412u);
        // A colour given as hue, saturation and value has to be converted to red, green and blue
        // first. Hue 240 is pure blue, which lands in the third byte.
        QCOMPARE(FromQColor(QColor::fromHsv(240, 255, 255)), 0xFF0000u);
    }

    void fontColourShowsAndReadsBack() {
        QWidget host;
        auto* label = new QLabel(QStringLiteral("ВКЛ"), &host);
        auto* edit = new QLineEdit(QStringLiteral("123"), &host);
        edit->move(0, 40);
        host.resize(200, 80);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // A label and a line edit draw their text from different palette roles, so both kinds are
        // checked.
        for (QWidget* w : {static_cast<QWidget*>(label), static_cast<QWidget*>(edit)}) {
            QCOMPARE(FontColor(w), clBlack);
            SetFontColor(w, clRed);
            QCOMPARE(FontColor(w), clRed);
            // Looks at the drawn pixels as well, since a colour could be stored and read back
            // without ever being shown.
            QVERIFY(HasPixelOf(w->grab().toImage(), Qt::red));
            SetFontColor(w, clBlack);
            QCOMPARE(FontColor(w), clBlack);
            QVERIFY(!HasPixelOf(w->grab().toImage(), Qt::red));
        }
    }

    void swatchPaintsAndClicks() {
        ColorSwatch swatch;
        swatch.resize(40, 20);
        swatch.SetColor(0x00FF8000);
        QCOMPARE(swatch.Color(), 0x00FF8000u);
        swatch.show();
        QVERIFY(QTest::qWaitForWindowExposed(&swatch));
        // Blue 0xFF, green 0x80 and red 0x00 in the stored number, sampled at the centre of the 40
        // by 20 swatch.
        QCOMPARE(swatch.grab().toImage().pixelColor(20, 10), QColor(0x00, 0x80, 0xFF));

        QSignalSpy clicked(&swatch, &ColorSwatch::clicked);
        QTest::mouseClick(&swatch, Qt::LeftButton);
        QCOMPARE(clicked.size(), 1);
        QTest::mouseClick(&swatch, Qt::RightButton);
        QTest::mousePress(&swatch, Qt::LeftButton);
        // Released at x = 60, outside the swatch, so the press is abandoned. Neither this nor the
        // right button may count as a click.
        QTest::mouseRelease(&swatch, Qt::LeftButton, {}, QPoint(60, 10));
        QCOMPARE(clicked.size(), 1);
    }

    void saveDialog_data() {
        QTest::addColumn<QString>("filter");
        // The number of the filter to choose, counted from 1 like FilterIndex; 0 leaves the
        // selection alone.
        QTest::addColumn<int>("switchTo");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expectedName");
        QTest::addColumn<int>("expectedIndex");
        const QString two = QStringLiteral("Рисунок (*.bmp)|*.bmp|Текстовые (*.txt)|*.txt");
        QTest::newRow("extension of the selected filter") << two << 0 << "curve"
                                                          << "curve.bmp" << 1;
        QTest::newRow("operator switches filter") << two << 2 << "curve"
                                                  << "curve.txt" << 2;
        QTest::newRow("typed extension kept") << two << 0 << "curve.dat"
                                              << "curve.dat" << 1;
        // "*.*" gives no extension to append, so the default one from the request, "res", is used.
        QTest::newRow("filter without extension") << QStringLiteral("Все файлы|*.*") << 0 << "curve"
                                                  << "curve.res" << 1;
    }

    void saveDialog() {
        QFETCH(QString, filter);
        QFETCH(int, switchTo);
        QFETCH(QString, typed);
        QFETCH(QString, expectedName);
        QFETCH(int, expectedIndex);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        SaveDialogSpec request{QStringLiteral("Сохранить"), filter, QStringLiteral("res"), 1};
        WhenModal<QFileDialog>([&](QFileDialog* dialog) {
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Сохранить"));
            QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
            QVERIFY(dialog->testOption(QFileDialog::DontConfirmOverwrite));
            // A fresh temporary directory keeps the expected path known and free of existing
            // files.
            dialog->setDirectory(dir.path());
            if (switchTo > 0) {
                auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
                QVERIFY(combo);
                // A key press counts as the operator's choice, while setting the index in code
                // would not send the combo's activated signal. One press moves one entry, from the
                // first filter to the second.
                QTest::keyClick(combo, Qt::Key_Down);
                // The combo counts from 0 and the request from 1.
                QCOMPARE(combo->currentIndex(), switchTo - 1);
            }
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            name->setText(typed);
            // Through QDialog again, because the file dialog's accept() is protected; being
            // virtual, it still does its own work on the typed name.
            static_cast<QDialog*>(dialog)->accept();
        });
        const std::optional<QString> path = RunSaveDialog(nullptr, request);
        QVERIFY(path.has_value());
        // In the system's own form: "\" on Windows, where Qt's dialog itself answers with "/".
        QCOMPARE(*path, QDir::toNativeSeparators(QDir(dir.path()).absoluteFilePath(expectedName)));
        // The request is also an output: the chosen filter is written back into it.
        QCOMPARE(request.FilterIndex, expectedIndex);
    }

    void saveDialogCancelled() {
        SaveDialogSpec request{QStringLiteral("Сохранить"), QStringLiteral("A (*.a)|*.a|B (*.b)|*.b"), {}, 2};
        WhenModal<QFileDialog>([](QFileDialog* dialog) {
            // Index 2 in the request preselects the second filter. After a cancel there is no path
            // and the index is as it was.
            QCOMPARE(dialog->selectedNameFilter(), QStringLiteral("B (*.b)"));
            dialog->reject();
        });
        QVERIFY(!RunSaveDialog(nullptr, request));
        QCOMPARE(request.FilterIndex, 2);
    }

    void colourDialog() {
        WhenModal<QColorDialog>([](QColorDialog* dialog) {
            // The start colour 0x563412 has to arrive as red 0x12, green 0x34, blue 0x56. The
            // choice goes back the same way: 1, 2, 3 becomes 0x030201.
            QCOMPARE(dialog->currentColor(), QColor(0x12, 0x34, 0x56));
            dialog->setCurrentColor(QColor(0x01, 0x02, 0x03));
            dialog->accept();
        });
        QCOMPARE(RunColorDialog(nullptr, 0x563412), std::optional<std::uint32_t>(0x030201));
        WhenModal<QColorDialog>([](QColorDialog* dialog) { dialog->reject(); });
        // A cancelled dialog gives an empty result, which differs from choosing black, the value
        // 0.
        QVERIFY(!RunColorDialog(nullptr, 0));
    }

    void dialogHandlersSwap() {
        // The setters return the previous handler, as the one for messages does. A handler answers
        // in place of the dialog and may change the request it is given.
        QVERIFY(!SetSaveDialogHandler([](SaveDialogSpec& request) {
            request.FilterIndex = 2;
            return std::optional<QString>(QStringLiteral("/tmp/x.txt"));
        }));
        SaveDialogSpec request;
        QCOMPARE(RunSaveDialog(nullptr, request), std::optional<QString>(QStringLiteral("/tmp/x.txt")));
        QCOMPARE(request.FilterIndex, 2);
        QVERIFY(SetSaveDialogHandler({}));

        QVERIFY(!SetColorDialogHandler([](std::uint32_t initial) { return std::optional(initial + 1); }));
        // The handler receives the initial colour, 5, and its answer is passed on unchanged.
        QCOMPARE(RunColorDialog(nullptr, 5), std::optional<std::uint32_t>(6));
        QVERIFY(SetColorDialogHandler({}));
    }

    void memoKeepsItsLinesWithTheDocument() {
        LineMemo memo;
        // A new memo has no lines, although a text document is never without its one empty block.
        // The first Add must fill that block; a second one would shift the lines against the
        // document.
        QCOMPARE(memo.Count(), 0);
        // An empty text is a line like any other and is counted.
        memo.Add(QString());
        memo.Add(QStringLiteral("b"));
        QCOMPARE(memo.Lines(), QStringList({QString(), QStringLiteral("b")}));
        QCOMPARE(memo.document()->blockCount(), 2);

        // The no-break space stays as it is in the stored lines, while toPlainText() turns it into
        // an ordinary blank. The lines can therefore not be taken from that text without a loss.
        memo.SetLines({QStringLiteral("Время, сут Напряжение, В"), QStringLiteral("0.5 1\u00a02")});
        memo.Add(QStringLiteral("1 2"));
        QCOMPARE(memo.Count(), 3);
        QCOMPARE(memo.Line(2), QStringLiteral("1 2"));
        QCOMPARE(memo.toPlainText(), QStringLiteral("Время, сут Напряжение, В\n0.5 1 2\n1 2"));

        // A line holding a break becomes lines of its own, as the document shows it.
        memo.Add(QStringLiteral("x\ny"));
        QCOMPARE(memo.Lines(),
                 QStringList({QStringLiteral("Время, сут Напряжение, В"), QStringLiteral("0.5 1\u00a02"),
                              QStringLiteral("1 2"), QStringLiteral("x"), QStringLiteral("y")}));

        memo.Clear();
        QCOMPARE(memo.Count(), 0);
        QVERIFY(memo.toPlainText().isEmpty());
        memo.Add(QStringLiteral("a"));
        // No blank line is left in front after Clear: the first Add goes into the document's empty
        // block again.
        QCOMPARE(memo.toPlainText(), QStringLiteral("a"));
    }

    void memoTakesTheOperatorsEdits() {
        LineMemo memo;
        memo.SetLines({QStringLiteral("a"), QStringLiteral("b\u00a0")});
        memo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&memo));
        memo.setFocus();
        memo.moveCursor(QTextCursor::End);
        QTest::keyClicks(&memo, QStringLiteral("c"));
        QTest::keyClick(&memo, Qt::Key_Return);
        QTest::keyClicks(&memo, QStringLiteral("d"));
        // An edited line keeps the no-break space it had before the typing.
        QCOMPARE(memo.Lines(),
                 QStringList({QStringLiteral("a"), QStringLiteral("b\u00a0c"), QStringLiteral("d")}));
        // A line break typed at the end is no line yet.
        QTest::keyClick(&memo, Qt::Key_Return);
        QCOMPARE(memo.Count(), 3);
        memo.Add(QStringLiteral("e"));
        // The added line is the last one whether or not the document ended in an open, empty line.
        QCOMPARE(memo.Line(memo.Count() - 1), QStringLiteral("e"));

        // Undo would take stored readings out of the list.
        QTest::keyClick(&memo, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(memo.Line(memo.Count() - 1), QStringLiteral("e"));

        memo.selectAll();
        QTest::keyClick(&memo, Qt::Key_Delete);
        // Deleting all the text by hand gives the same state as Clear: no lines, not one empty
        // line.
        QCOMPARE(memo.Count(), 0);
    }

    // The station fills its list before the window is first shown. Showing it must not lay out every
    // line (a text layout each: tens of megabytes at 10^5 lines), only those on screen.
    void memoFilledBeforeShowLaysOutOnlyWhatIsShown() {
        const auto residentMb = [] {
            const qint64 bytes = ResidentBytes();
            // A negative figure means that the system does not tell; it is passed on as -1 and the
            // case is skipped.
            return bytes < 0 ? -1.0 : double(bytes) / (1 << 20);
        };
        QWidget window;
        window.resize(400, 300);
        auto* memo = new LineMemo(&window);
        memo->setGeometry(8, 34, 337, 208);
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        QStringList lines;
        for (int i = 0; i < 100000; ++i)
            lines << QStringLiteral("%1 %2").arg(i * 0.00347222, 0, 'f', 8).arg(12.5 - i * 1e-5, 0, 'f', 3);
        memo->SetLines(lines);
        // Taken after the lines are stored, so the growth measured below is the cost of showing
        // them and not of holding them.
        const double before = residentMb();
        if (before < 0) QSKIP("the system tells no resident memory here");
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const double grown = residentMb() - before;
        qInfo("showing 10^5 lines grew the resident memory by %.1f MB", grown);
        // Well below what laying out all the lines would take, with some room for the window
        // itself.
        QVERIFY2(grown < 10.0, qPrintable(QString::number(grown)));
        QCOMPARE(memo->Count(), 100000);
    }

    // Figures go to the log. The machine may be busy, so Add is judged by its median; a document
    // walk in Lines() would cost tens of milliseconds at this size.
    void memoSpeed() {
        LineMemo memo;
        memo.resize(300, 200);
        memo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&memo));
        QStringList lines;
        for (int i = 0; i < 100000; ++i)
            lines << QStringLiteral("%1 %2").arg(i * 0.00347222, 0, 'f', 8).arg(12.5 - i * 1e-5, 0, 'f', 3);
        QElapsedTimer clock;
        clock.start();
        memo.SetLines(lines);
        const qint64 setLines = clock.elapsed();
        // Lets the work left over from filling the memo finish before single calls are timed.
        QCoreApplication::processEvents();

        std::vector<qint64> adds;
        for (int i = 0; i < 200; ++i) {
            clock.restart();
            memo.Add(QStringLiteral("0.04166667 1.234"));
            adds.push_back(clock.nsecsElapsed());
            // Runs after the time has been read, so painting is not charged to Add.
            if (i % 20 == 0) QCoreApplication::processEvents();
        }
        // Once sorted, the middle element (index 100 of 200) is the median and the last one the
        // slowest; a few calls delayed by a busy machine do not move the median.
        std::sort(adds.begin(), adds.end());

        clock.restart();
        // The sum uses the result of each call, so none can be optimised away, and it proves that
        // all 100200 lines were there every time.
        qint64 total = 0;
        for (int i = 0; i < 1000; ++i)
            total += memo.Lines().size();
        // Nanoseconds over 1e3 are microseconds, and the division by 1000 is for the number of
        // calls.
        const double perLines = clock.nsecsElapsed() / 1e3 / 1000;
        QCOMPARE(total, qint64(1000) * (100000 + 200));

        qInfo("SetLines 100000: %lld ms; Add at 100000: median %.4f ms, slowest %.3f ms; Lines(): %.3f us",
              setLines, adds[adds.size() / 2] / 1e6, adds.back() / 1e6, perLines);
        // The limit is in nanoseconds, so 1000000 is one millisecond. The limit for Lines() below
        // is the same time, given in microseconds.
        QVERIFY2(adds[adds.size() / 2] < 1000000, "Add must stay well under a millisecond");
        QVERIFY(perLines < 1000.0);
    }
};

// Qt Test's ready-made main would create a plain QApplication. The cases depend on
// StationApplication, for instance to show the exceptions that handlers throw, and it has to exist
// before the first widget and outlive the last.
int main(int argc, char** argv) {
    StationApplication app(argc, argv);
    TestWidgets test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_widgets.moc"
