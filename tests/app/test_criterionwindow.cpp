// The acceptance criterion in the window: entered with the object, checked before the start; the panel's
// decision for a test whose criterion the readings decide; the desktop notice given once, when the
// decision comes while the station watches.
#include "analysis/criterion.h"
#include "app/tmf.h"
#include "link/devicestate.h"
#include "platform/desktopnotice.h"
#include "platform/linelistview.h"
#include "platform/messagebox.h"
#include "platform/numtext.h"
#include "results/testidentity.h"
#include "ui_tmf.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

// 1.2 + exp(-t / 5 d) read hourly, a millivolt above and below the curve in turn.
QString ReadingLine(int hour) {
    const double days = hour / 24.0;
    const double volts = 1.2 + std::exp(-days / 5) + (hour % 2 == 0 ? 0.001 : -0.001);
    return FormatFixed(days, 15, 8) + QStringLiteral(" ") + FormatFixed(volts, 15, 3);
}

const AcceptanceCriterion Criterion{AcceptanceCriterion::Kind::VoltageAfter, 0, 1.25, 10, false};

} // namespace

class TestCriterionWindow : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString startDir_;
    QStringList messages_;
    QStringList notices_;
    std::unique_ptr<TMF> window_;

    // A window started over a results file of `hours` hourly readings whose identity holds `criterion`.
    void Open(int hours, const AcceptanceCriterion& criterion) {
        window_.reset();
        const QString folder = dir_.filePath(QString::number(hours));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(!QFileInfo::exists(QDir(folder).filePath(QStringLiteral("Settings.bin"))));
        QVERIFY(QDir::setCurrent(folder));
        const QString results = QDir(folder).filePath(QStringLiteral("run7.txt"));
        QStringList lines{QStringLiteral("Время,сут.   U,В")};
        for (int h = 0; h < hours; ++h)
            lines << ReadingLine(h);
        QFile file(results);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n");
        file.close();
        QVERIFY(WriteTestIdentity(results, {QStringLiteral("АКБ-17"), {}, {}, criterion}));
        const QStringList settings{QStringLiteral("127.0.0.77"),
                                   "0",
                                   "1",
                                   "1,3",
                                   "1",
                                   "0",
                                   "0",
                                   "0",
                                   "8421504",
                                   "65280",
                                   results,
                                   "0"};
        QFile bin(QStringLiteral("Settings.bin"));
        QVERIFY(bin.open(QIODevice::WriteOnly));
        bin.write(settings.join(QStringLiteral("\r\n")).toUtf8() + "\r\n");
        bin.close();
        DevState = DeviceState{};
        window_ = std::make_unique<TMF>();
        QTRY_COMPARE(window_->ui->MemoSelfRez->Count(), hours + 1);
    }

    QLabel* Label(const char* name) { return window_->findChild<QLabel*>(QString::fromLatin1(name)); }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        startDir_ = QDir::currentPath();
        SetStationLocale(QLocale(QLocale::Russian, QLocale::Russia));
        SetMessageHandler([this](const QString& text) { messages_ << text; });
        SetDesktopNoticeHandler([this](const QString&, const QString& text) { notices_ << text; });
    }
    void cleanupTestCase() {
        window_.reset();
        SetDesktopNoticeHandler({});
        SetMessageHandler({});
        QDir::setCurrent(startDir_);
    }

    // The kind chosen shows its unit and opens the number and the day; numbers that cannot be judged
    // are told before the start, as the other entries' are.
    void entering() {
        Open(3, {});
        auto* kind = window_->findChild<QComboBox*>(QStringLiteral("ComboTestCriterion"));
        auto* value = window_->findChild<QLineEdit*>(QStringLiteral("EditTestCriterionValue"));
        auto* days = window_->findChild<QLineEdit*>(QStringLiteral("EditTestCriterionDays"));
        auto* stop = window_->findChild<QCheckBox*>(QStringLiteral("CheckTestCriterionStop"));
        QVERIFY(kind && value && days && stop);
        QVERIFY(value->isHidden());
        QVERIFY(!days->isEnabled());
        QVERIFY(Label("LabelTestCriterion")->isHidden());
        kind->setCurrentIndex(int(AcceptanceCriterion::Kind::RateAtMost));
        QCOMPARE(Label("LabelTestCriterionUnit")->text(), QStringLiteral("мВ/сут"));
        QVERIFY(!value->isHidden());
        struct Entry {
            const char* value;
            const char* days;
            const char* message;
        };
        for (const Entry& e :
             {Entry{"два", "30", "  Скорость спада в критерии приёмки не число!"},
              Entry{"2,5", "", "  Срок критерия приёмки не число!"},
              Entry{"2,5", "0", "  Срок критерия должен быть больше 0 и не больше 36500 сут!"},
              Entry{"-1", "30",
                    "  Скорость снижения в критерии должна быть больше 0 и не больше 100000 "
                    "мВ/сут!"}}) {
            value->setText(QString::fromUtf8(e.value));
            days->setText(QString::fromUtf8(e.days));
            messages_.clear();
            AcceptanceCriterion entered;
            QVERIFY(!window_->EnteredCriterion(entered));
            QCOMPARE(messages_, QStringList{QString::fromUtf8(e.message)});
        }
        value->setText(QStringLiteral("2,5"));
        days->setText(QStringLiteral("30"));
        stop->setChecked(true);
        messages_.clear();
        AcceptanceCriterion entered;
        QVERIFY(window_->EnteredCriterion(entered));
        QVERIFY(messages_.isEmpty());
        QCOMPARE(entered, (AcceptanceCriterion{AcceptanceCriterion::Kind::RateAtMost, 2.5, 0, 30, true}));
        kind->setCurrentIndex(0);
        QVERIFY(!stop->isChecked());
    }

    // A list the criterion is decided on: the panel says so, the entry shows the criterion the test was
    // started with, and no notice comes for a decision taken before this run.
    void decidedAtStart() {
        notices_.clear();
        Open(240, Criterion);
        QTRY_VERIFY(
            Label("LabelTestCriterion")->text().startsWith(QStringLiteral("соответствует: решено на ")));
        QVERIFY(!Label("LabelTestCriterion")->isHidden());
        QVERIFY(!Label("LabelTestCriterionCaption")->isHidden());
        QCOMPARE(window_->findChild<QComboBox*>(QStringLiteral("ComboTestCriterion"))->currentIndex(),
                 int(AcceptanceCriterion::Kind::VoltageAfter));
        QCOMPARE(window_->findChild<QLineEdit*>(QStringLiteral("EditTestCriterionValue"))->text(),
                 QStringLiteral("1,25"));
        QCOMPARE(window_->CriterionNoticesGiven(), 0);
        QVERIFY(notices_.isEmpty());
    }

    // Readings arriving until the criterion is decided: undecided with the earliest day it could be, then
    // the decision, and the notice once however many readings follow. The test is ended by the station
    // only when the operator chose so at its start, and the journal says so.
    void noticeOnce_data() {
        QTest::addColumn<bool>("stopChosen");
        QTest::newRow("the operator ends the test") << false;
        QTest::newRow("the station ends it, as chosen") << true;
    }
    void noticeOnce() {
        QFETCH(bool, stopChosen);
        notices_.clear();
        AcceptanceCriterion criterion = Criterion;
        criterion.StopWhenDecided = stopChosen;
        Open(stopChosen ? 25 : 24, criterion);
        DevState.Telemetry.TestRunning = true;
        QTRY_VERIFY(Label("LabelTestCriterion")->text().startsWith(QStringLiteral("ещё не решено")));
        LineListView* memo = window_->ui->MemoSelfRez;
        for (int h = 24; h < 240 && !window_->CriterionDecisionNow().Decided(); h += 12) {
            for (int k = h; k < h + 12; ++k)
                memo->Add(ReadingLine(k));
            QTest::qWait(250);
        }
        QTRY_VERIFY(window_->CriterionDecisionNow().Decided());
        QCOMPARE(int(window_->CriterionDecisionNow().Verdict), int(CriterionVerdict::Meets));
        QTRY_VERIFY(Label("LabelTestCriterion")->text().startsWith(QStringLiteral("соответствует")));
        for (int k = 240; k < 300; ++k)
            memo->Add(ReadingLine(k));
        QTest::qWait(500);
        QCOMPARE(window_->CriterionNoticesGiven(), 1);
        QCOMPARE(notices_.size(), 1);
        QVERIFY(notices_.front().contains(QStringLiteral("напряжение через 10 сут не ниже 1,250 В")));
        QCOMPARE(DevState.Requests.ReqStop, stopChosen);
        // The journal is written a moment later.
        const auto journal = [] {
            QFile file(QStringLiteral("kvr7-journal.txt"));
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };
        QTRY_VERIFY_WITH_TIMEOUT(
            journal().contains(
                QStringLiteral("Критерий приёмки «напряжение через 10 сут не ниже 1,250 В»: соответствует")),
            5000);
        const QString lines = journal();
        QCOMPARE(lines.contains(QStringLiteral("Станция прекращает испытание")), stopChosen);
    }
};

QTEST_MAIN(TestCriterionWindow)
#include "test_criterionwindow.moc"
