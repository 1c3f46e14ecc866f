// The chart's handlers on the real window: colour choice through the status refresh into the chart and
// the settings file, the "Точки" rebuild, and the picture export with its failure message.
#include "app/tmf.h"
#include "chart/chartsvg.h"
#include "chart/chartwidget.h"
#include "link/devicestate.h"
#include "platform/dialogs.h"
#include "platform/linelistview.h"
#include "platform/messagebox.h"
#include "platform/numtext.h"
#include "platform/swatch.h"
#include "platform/tcolor.h"
#include "ui_tmf.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

const QString ResultsHeader = QStringLiteral("Время,сут.   U,В");
const QString PictureFailedText = QStringLiteral("  Изображение графиков не удалось сохранить!");

QStringList SettingsFileLines() {
    QFile file(QDir::current().filePath(QStringLiteral("Settings.bin")));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(file.readAll()).split(QStringLiteral("\r\n"));
}

} // namespace

class TestTmfChart : public QObject {
    Q_OBJECT

    QTemporaryDir workDir_;
    std::unique_ptr<TMF> window_;
    QStringList messages_;
    QList<std::uint32_t> colorDialogOpenedWith_;
    std::optional<std::uint32_t> colorAnswer_;

    Ui::TMF& Ui() { return *window_->ui; }
    ChartWidget& Chart() { return *window_->ui->ChartCHDCH; }

    void MakeWindow() {
        window_ = std::make_unique<TMF>();
        // Passes and ticks are driven by hand here.
        for (QTimer* timer :
             {window_->Timer_100Hz, window_->TimerRdr, window_->TimerDTest, window_->TimerConnect})
            timer->stop();
        messages_.clear();
    }

private slots:
    void initTestCase() {
        QVERIFY(workDir_.isValid());
        QVERIFY(QDir::setCurrent(workDir_.path()));
        SetMessageHandler([this](const QString& text) { messages_ << text; });
        SetColorDialogHandler([this](std::uint32_t initial) {
            colorDialogOpenedWith_ << initial;
            return colorAnswer_;
        });
    }

    void init() {
        QFile::remove(QStringLiteral("Settings.bin"));
        DevState = DeviceState{};
        SetStationLocale(QLocale::c());
        colorDialogOpenedWith_.clear();
        colorAnswer_.reset();
        MakeWindow();
    }

    void cleanup() {
        window_.reset();
        SetSaveDialogHandler({});
    }

    void cleanupTestCase() {
        // The refresh passes started look-ups of the PC's address; their answers must arrive before
        // the process ends, or their pending callbacks are reported as leaks.
        QTest::qWait(300);
        SetMessageHandler({});
        SetColorDialogHandler({});
    }

    void colourChoice_data();
    void colourChoice();
    void colourDialogRemembersTheLastChoice();
    void curveTakesTheLineColourAtTheNextRebuild();
    void curveShowsTheStoredColourFromStartUp();
    void pictureExport();
    void pictureFailureShownOnce();
};

void TestTmfChart::colourChoice_data() {
    QTest::addColumn<QString>("swatch");
    QTest::addColumn<int>("settingsLine");
    QTest::newRow("line") << "PanelColorLineSeriesCHDCHU" << 9;
    QTest::newRow("background") << "PanelColor_ChartBackGround" << 7;
    QTest::newRow("grid") << "PanelColor_ChartGrid" << 8;
}

void TestTmfChart::colourChoice() {
    QFETCH(QString, swatch);
    QFETCH(int, settingsLine);
    auto* panel = window_->findChild<ColorSwatch*>(swatch);
    QVERIFY(panel);
    const DeviceState before = DevState;
    const QStringList settingsBefore = SettingsFileLines();
    QCOMPARE(settingsBefore.size(), 13); // twelve lines, each ended

    // Cancel: nothing changes, nothing is written.
    QVERIFY(QFile::remove(QStringLiteral("Settings.bin")));
    QTest::mouseClick(panel, Qt::LeftButton);
    QCOMPARE(colorDialogOpenedWith_, QList<std::uint32_t>{clBlack});
    QVERIFY(!QFile::exists(QStringLiteral("Settings.bin")));
    QCOMPARE(DevState.Appearance.ChartLineColor, before.Appearance.ChartLineColor);
    QCOMPARE(DevState.Appearance.ChartBackColor, before.Appearance.ChartBackColor);
    QCOMPARE(DevState.Appearance.ChartGridColor, before.Appearance.ChartGridColor);
    QCOMPARE(Chart().BackColor(), 0u); // no refresh pass ran: the chart keeps its creation look
    QCOMPARE(Chart().GridColor(ChartWidget::LeftGrid), 4539717u);

    // Confirm: the variable, the chart and the swatch at once, and the settings file.
    const std::uint32_t chosen = 0x123456;
    colorAnswer_ = chosen;
    QTest::mouseClick(panel, Qt::LeftButton);
    QCOMPARE(panel->Color(), chosen);
    if (settingsLine == 9) {
        QCOMPARE(DevState.Appearance.ChartLineColor, chosen);
        QCOMPARE(Chart().SeriesColor(), chosen);
        QCOMPARE(Chart().PointerPenColor(), chosen);
    } else if (settingsLine == 7) {
        QCOMPARE(DevState.Appearance.ChartBackColor, chosen);
        QCOMPARE(Chart().BackColor(), chosen);
        QCOMPARE(Chart().PointerBrushColor(), chosen);
    } else {
        QCOMPARE(DevState.Appearance.ChartGridColor, chosen);
        for (int pen = 0; pen < ChartWidget::GridPenCount; ++pen)
            QCOMPARE(Chart().GridColor(ChartWidget::GridPen(pen)), chosen);
    }
    const QStringList settings = SettingsFileLines();
    QCOMPARE(settings.size(), 13);
    QCOMPARE(settings[settingsLine], QString::number(chosen));
}

void TestTmfChart::colourDialogRemembersTheLastChoice() {
    colorAnswer_ = 0x00AA00;
    QTest::mouseClick(Ui().PanelColorLineSeriesCHDCHU, Qt::LeftButton);
    colorAnswer_.reset();
    QTest::mouseClick(Ui().PanelColor_ChartGrid, Qt::LeftButton); // opens with the line colour, cancelled
    colorAnswer_ = 0x0000BB;
    QTest::mouseClick(Ui().PanelColor_ChartBackGround, Qt::LeftButton);
    QTest::mouseClick(Ui().PanelColor_ChartGrid, Qt::LeftButton);
    QCOMPARE(colorDialogOpenedWith_, (QList<std::uint32_t>{clBlack, 0x00AA00, 0x00AA00, 0x0000BB}));
    QCOMPARE(DevState.Appearance.ChartGridColor, 0x0000BBu);
}

void TestTmfChart::curveTakesTheLineColourAtTheNextRebuild() {
    Ui().MemoSelfRez->SetLines({ResultsHeader, "0.00010000 1.000", "0.00020000 1.500"});
    window_->RebuildChart();
    QCOMPARE(Chart().Points().size(), 2u);
    QCOMPARE(Chart().Points()[0].Color, DevState.Appearance.ChartLineColor);

    colorAnswer_ = 0x0000FF;
    QTest::mouseClick(Ui().PanelColorLineSeriesCHDCHU, Qt::LeftButton);
    QCOMPARE(Chart().PointerPenColor(), 0x0000FFu);
    QCOMPARE(Chart().Points()[0].Color, 0x00FF00u); // drawn points keep theirs

    // "Точки" rebuilds from the list as it stands now.
    Ui().MemoSelfRez->Add("0.00030000 1.200");
    // On the box itself: the check box takes clicks on its mark and caption only.
    QTest::mouseClick(Ui().CheckBoxChartCHDCHPoins, Qt::LeftButton, {}, QPoint(6, 8));
    QVERIFY(Ui().CheckBoxChartCHDCHPoins->isChecked());
    QCOMPARE(Chart().Points().size(), 3u);
    for (const auto& point : Chart().Points())
        QCOMPARE(point.Color, 0x0000FFu);
    QVERIFY(!Chart().PointerVisible()); // the markers follow the box only at the next refresh pass
    window_->RefreshStatus();
    QVERIFY(Chart().PointerVisible());
}

void TestTmfChart::curveShowsTheStoredColourFromStartUp() {
    const QString results = workDir_.filePath(QStringLiteral("results.txt"));
    {
        QFile file(results);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("header\r\n0.00010000 1.000\r\n0.00020000 1.500\r\n");
    }
    window_->ui->CheckBoxChartCHDCHPoins->setChecked(true);
    DevState.Appearance.ChartLineColor = 255;
    DevState.Files.SelfRezFileName = results;
    window_->SaveSettings();
    window_.reset();
    DevState = DeviceState{};

    MakeWindow();
    QCOMPARE(DevState.Appearance.ChartLineColor, 255u);
    QCOMPARE(Chart().Points().size(), 2u);
    for (const auto& point : Chart().Points())
        QCOMPARE(point.Color, 255u);
}

void TestTmfChart::pictureExport() {
    QList<SaveDialogSpec> asked;
    std::optional<QString> answer;
    SetSaveDialogHandler([&](SaveDialogSpec& request) {
        asked << request;
        request.FilterIndex = 2; // the operator picks "Рисунок (*.png)"
        return answer;
    });

    QTest::mouseClick(Ui().ButtonSaveChartCHDCHPct, Qt::LeftButton); // cancelled
    answer = QString();
    QTest::mouseClick(Ui().ButtonSaveChartCHDCHPct, Qt::LeftButton); // empty name
    const QString path = workDir_.filePath(QStringLiteral("chart.png"));
    answer = path;
    QTest::mouseClick(Ui().ButtonSaveChartCHDCHPct, Qt::LeftButton);

    QCOMPARE(asked.size(), 3);
    QCOMPARE(asked[0].Title, QStringLiteral("Выбор файла для сохранения графиков"));
    // SVG where the build can write it (not in the Windows build, which has no Qt Svg).
    QCOMPARE(asked[0].Filter,
             QStringLiteral("Рисунок (*.bmp)|*.bmp|Рисунок (*.png)|*.png") +
                 (SvgPicturesAvailable() ? QStringLiteral("|Векторный рисунок (*.svg)|*.svg") : QString()));
    QCOMPARE(asked[0].DefaultExt, QStringLiteral("bmp"));
    QCOMPARE(asked[0].FilterIndex, 1);
    QCOMPARE(asked[1].FilterIndex, 2); // the choice is kept between uses
    QCOMPARE(messages_, QStringList{});
    // The name's extension decides the content: a PNG for ".png", BMP as ever for ".bmp".
    QImageReader png(path);
    QCOMPARE(png.format(), QByteArray("png"));
    QCOMPARE(png.size(), Chart().size());
    const QString bmpPath = workDir_.filePath(QStringLiteral("chart.bmp"));
    answer = bmpPath;
    QTest::mouseClick(Ui().ButtonSaveChartCHDCHPct, Qt::LeftButton);
    QFile bmp(bmpPath);
    QVERIFY(bmp.open(QIODevice::ReadOnly));
    QCOMPARE(bmp.read(2), QByteArray("BM"));
    QCOMPARE(QImage(bmpPath, "bmp").size(), Chart().size());
    QCOMPARE(messages_, QStringList{});
}

void TestTmfChart::pictureFailureShownOnce() {
    int dialogs = 0;
    SetSaveDialogHandler([&](SaveDialogSpec&) {
        ++dialogs;
        return std::optional<QString>(workDir_.filePath(QStringLiteral("missing/chart.bmp")));
    });
    // While the message is open, timers (and clicks queued behind it) go on: nothing opens twice.
    SetMessageHandler([this](const QString& text) {
        messages_ << text;
        window_->ButtonSaveChartCHDCHPctClick();
    });
    QTest::mouseClick(Ui().ButtonSaveChartCHDCHPct, Qt::LeftButton);
    SetMessageHandler([this](const QString& text) { messages_ << text; });
    QCOMPARE(dialogs, 1);
    QCOMPARE(messages_, QStringList{PictureFailedText});

    // The next try opens the dialog again.
    QTest::mouseClick(Ui().ButtonSaveChartCHDCHPct, Qt::LeftButton);
    QCOMPARE(dialogs, 2);
    QCOMPARE(messages_.size(), 2);
}

QTEST_MAIN(TestTmfChart)
#include "test_tmf_chart.moc"
