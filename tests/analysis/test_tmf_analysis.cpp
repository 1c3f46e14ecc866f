// The summary, the export and the calendar time of readings on the real window, with an instrument on
// loopback that sends live frames: the results list's context menu, the calendar column of the export
// against the instrument's clock, and the summary window.
#include "app/tmf.h"
#include "chart/chartwidget.h"
#include "link/devicestate.h"
#include "link/frames.h"
#include "link/instrumenttime.h"
#include "platform/dialogs.h"
#include "platform/journalview.h"
#include "platform/linelistview.h"
#include "platform/messagebox.h"
#include "results/summarydialog.h"
#include "results/testreport.h"
#include "ui_tmf.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// The instrument clock reads two days when the link comes up.
constexpr std::int64_t ClockAtStart = 2 * SecondsPerDay * TicksPerSecond;

// Sends a live frame every 50 ms on each connection: running a test with the end voltage 890 (1.424 V
// with no divider) and the end time of 5 days. Notes the PC time of its clock's zero.
class LiveInstrument : public QObject {
public:
    explicit LiveInstrument(const QString& address) {
        listening_ = server_.listen(QHostAddress(address), 5003);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection())
                socket_ = socket;
        });
        connect(&timer_, &QTimer::timeout, this, [this] { Send(); });
        timer_.start(50);
    }
    bool Listening() const { return listening_; }
    // PC time, ms since 1970, at which the instrument's clock read 0.
    qint64 ClockZeroMs() const { return zeroMs_; }

private:
    void Send() {
        if (!socket_) return;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (zeroMs_ == 0) zeroMs_ = now - ClockAtStart * 1000 / TicksPerSecond;
        TelemetryFrame f;
        f.StatusFlags2 = StatusBits::KeyU;
        f.Mode = 2;
        f.Ticks = std::uint64_t((now - zeroMs_) * TicksPerSecond / 1000);
        f.MeasPeriod = 60 * TicksPerSecond;
        f.Adc = 1200;
        f.TEnd = 5 * SecondsPerDay * TicksPerSecond;
        f.UEnd = 890;
        f.Sequence = ++sequence_;
        const FrameBytes bytes = EncodeTelemetry(f);
        socket_->write(reinterpret_cast<const char*>(bytes.data()), FrameSize);
    }

    QTcpServer server_;
    QPointer<QTcpSocket> socket_;
    QTimer timer_;
    qint64 zeroMs_ = 0;
    std::uint16_t sequence_ = 0;
    bool listening_ = false;
};

const QStringList Lines{QStringLiteral("Время,сут.   U,В"), QStringLiteral("1.00000000 2.000"),
                        QStringLiteral("1.50000000 1.900"), QStringLiteral("1.90000000 1.850")};

} // namespace

class TestTmfAnalysis : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void listMenuOffersSummaryAndExport();
    void exportDatesReadingsByTheInstrumentClock();
    void chartCursorShowsTheCalendarTime();
    void summaryWindow();

private:
    void ConnectToInstrument();

    std::unique_ptr<QTemporaryDir> dir_;
    QString startDir_;
    QStringList messages_;
    std::unique_ptr<LiveInstrument> instrument_;
    std::unique_ptr<TMF> window_;
};

void TestTmfAnalysis::init() {
    DevState = DeviceState{};
    dir_ = std::make_unique<QTemporaryDir>();
    startDir_ = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir_->path()));
    messages_.clear();
    SetMessageHandler([this](const QString& text) { messages_.append(text); });
    // Started without a Settings.bin: the window says so, and that is not what these tests look at.
    window_ = std::make_unique<TMF>();
    messages_.clear();
    window_->ui->MemoSelfRez->SetLines(Lines);
}

void TestTmfAnalysis::cleanup() {
    window_.reset();
    instrument_.reset();
    SetMessageHandler({});
    SetSaveDialogHandler({});
    QVERIFY(QDir::setCurrent(startDir_));
    dir_.reset();
}

void TestTmfAnalysis::ConnectToInstrument() {
    instrument_ = std::make_unique<LiveInstrument>(QStringLiteral("127.0.6.1"));
    QVERIFY(instrument_->Listening());
    window_->ui->Edit_Server_IP->setText(QStringLiteral("127.0.6.1"));
    window_->BConnectClick();
    QTRY_VERIFY_WITH_TIMEOUT(window_->ReadingCalendarTime(1.0).has_value(), 5000);
}

void TestTmfAnalysis::listMenuOffersSummaryAndExport() {
    QStringList entries;
    QTimer::singleShot(0, this, [&entries] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        for (const QAction* action : menu->actions())
            if (!action->isSeparator()) entries << action->text();
        menu->close();
    });
    LineListView* list = window_->ui->MemoSelfRez;
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                            list->viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(list->viewport(), &event);
    QCOMPARE(entries, (QStringList{QStringLiteral("Копировать"), QStringLiteral("Выделить всё"),
                                   QStringLiteral("Сводка по испытанию..."),
                                   QStringLiteral("Экспорт в CSV..."), QStringLiteral("Журнал событий...")}));

    // The same entries below the chart's own (its two views, the projection's span and the mark of the
    // view it opens with) in the chart's menu, and each does what it says.
    QMenu menu;
    window_->ui->ChartCHDCH->FillContextMenu(menu);
    QStringList chartEntries;
    for (const QAction* action : menu.actions())
        if (!action->isSeparator()) chartEntries << action->text();
    QCOMPARE(chartEntries.value(2), QStringLiteral("Показать прогноз"));
    QCOMPARE(chartEntries.value(3), QStringLiteral("Открывать испытание целиком"));
    QCOMPARE(chartEntries.mid(4), entries.mid(2));
    int dialogs = 0;
    SetSaveDialogHandler([&dialogs](SaveDialogSpec& request) -> std::optional<QString> {
        ++dialogs;
        return request.Title == QStringLiteral("Экспорт показаний в CSV") ? std::nullopt
                                                                          : std::optional<QString>();
    });
    const auto entry = [&menu](const QString& text) {
        for (QAction* action : menu.actions())
            if (action->text() == text) return action;
        return static_cast<QAction*>(nullptr);
    };
    entry(QStringLiteral("Экспорт в CSV..."))->trigger();
    QCOMPARE(dialogs, 1);
    entry(QStringLiteral("Сводка по испытанию..."))->trigger();
    QCOMPARE(window_->findChildren<TestSummaryDialog*>().size(), 1);
    entry(QStringLiteral("Журнал событий..."))->trigger();
    QCOMPARE(window_->findChildren<JournalView*>().size(), 1);
}

void TestTmfAnalysis::exportDatesReadingsByTheInstrumentClock() {
    // Before any frame, no reading has a date.
    QVERIFY(!window_->ReadingCalendarTime(1.0));
    ConnectToInstrument();
    const QString path = dir_->filePath(QStringLiteral("out.csv"));
    // A reading that arrives while the dialog is open is in the file too.
    SetSaveDialogHandler([this, path](SaveDialogSpec&) -> std::optional<QString> {
        window_->ui->MemoSelfRez->Add(QStringLiteral("1.95000000 1.840"));
        return path;
    });
    window_->ExportResultsCsv();
    QVERIFY2(messages_.isEmpty(), qPrintable(messages_.join(u'|')));

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    QVERIFY2(lines.size() >= 9, qPrintable(QString::number(lines.size())));
    // The header on the first row, the comments after the readings.
    QCOMPARE(lines[0].trimmed(),
             QByteArray("instrument_days,hours_since_first,datetime,volts,local_datetime"));
    QVERIFY2(lines[7].contains("напряжение окончания 1.424 В, время окончания 5.00000000 сут"),
             lines[7].constData());
    const double days[] = {1.0, 1.5, 1.9, 1.95};
    for (int k = 0; k < 4; ++k) {
        const QList<QByteArray> cells = lines[1 + k].trimmed().split(',');
        QCOMPARE(cells.size(), 5);
        const QDateTime when = QDateTime::fromString(QString::fromLatin1(cells[2]), Qt::ISODate);
        QVERIFY2(when.isValid(), cells[2].constData());
        // The instrument's clock zero plus the reading's time, within what a frame's trip takes.
        const qint64 expected = instrument_->ClockZeroMs() + qint64(days[k] * 86'400'000);
        QVERIFY2(std::abs(when.toMSecsSinceEpoch() - expected) < 1500, cells[2].constData());
    }
}

// The chart's cursor dates the reading under it by the same clock.
void TestTmfAnalysis::chartCursorShowsTheCalendarTime() {
    ConnectToInstrument();
    window_->RebuildChart();
    ChartWidget* chart = window_->ui->ChartCHDCH;
    chart->resize(585, 425);
    const QPointF at = QRectF(chart->PlotArea()).center();
    QMouseEvent move(QEvent::MouseMove, at, chart->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(chart, &move);
    QVERIFY(chart->CursorPoint());
    const QStringList text = chart->CursorText();
    QVERIFY2(std::any_of(text.begin(), text.end(),
                         [](const QString& line) { return line.startsWith(QStringLiteral("Дата: ")); }),
             qPrintable(text.join(u'|')));
}

void TestTmfAnalysis::summaryWindow() {
    ConnectToInstrument();
    window_->ShowTestSummary();
    window_->ShowTestSummary();
    const QList<TestSummaryDialog*> dialogs = window_->findChildren<TestSummaryDialog*>();
    QCOMPARE(dialogs.size(), 1);
    TestSummaryDialog* dialog = dialogs.front();
    QVERIFY(dialog->isVisible());
    const QString text = dialog->Text();
    for (const QString& expected : {QStringLiteral("Показаний: 3"), QStringLiteral("Испытание: выполняется"),
                                    QStringLiteral("Напряжение окончания (задание прибора): 1.424 В"),
                                    QStringLiteral("нулю часов прибора соответствует")})
        QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral("\n---\n") + text));
    dialog->CopyText();
    QCOMPARE(QGuiApplication::clipboard()->text(), text);

    // "Сохранить PDF..." offers the results file's name with .pdf and writes the report of the list.
    QPushButton* save = nullptr;
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Сохранить PDF...")) save = button;
    QVERIFY(save && save->isVisible());
    DevState.Files.SelfRezFileName = dir_->filePath(QStringLiteral("test 1.txt"));
    const QString pdf = dir_->filePath(QStringLiteral("report.pdf"));
    QString offered;
    SetSaveDialogHandler([&](SaveDialogSpec& request) -> std::optional<QString> {
        offered = request.InitialPath;
        return pdf;
    });
    QTest::mouseClick(save, Qt::LeftButton);
    QCOMPARE(offered, dir_->filePath(QStringLiteral("test 1.pdf")));
    QVERIFY2(messages_.isEmpty(), qPrintable(messages_.join(u'|')));
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().startsWith("%PDF-"));
    // A file that cannot be written: the operator is told.
    SetSaveDialogHandler([this](SaveDialogSpec&) -> std::optional<QString> {
        return dir_->filePath(QStringLiteral("no folder/report.pdf"));
    });
    QTest::mouseClick(save, Qt::LeftButton);
    QCOMPARE(messages_, QStringList{ReportSaveFailedMessage});

    // The list changes; the window takes it anew when asked.
    window_->ui->MemoSelfRez->SetLines(Lines.mid(0, 3));
    dialog->Refresh();
    QVERIFY(dialog->Text().contains(QStringLiteral("меньше трёх показаний")));
}

QTEST_MAIN(TestTmfAnalysis)
#include "test_tmf_analysis.moc"
