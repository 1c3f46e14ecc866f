/*
 * Builds the test panel and the test-object group in code, keeps the identity and acceptance
 * criterion of the current test, and refreshes the figures derived from the readings.
 * InitTestPanel has to come first, because several methods use testPanel_ or options_ unchecked.
 * Each refresh pass brings the parsed readings up to date, remakes the summary once its inputs
 * settle, feeds the criterion tracker and then writes the texts. At a test's start the entry
 * fields become the identity, which is written beside the results file; a failed write is repeated
 * from the refresh pass. TestPanelState carries the data between these steps, and the published
 * station state reads it too.
 */
#include "app/analysis_state.h"
#include "app/stationoptions.h"
#include "app/testpanel_state.h"
#include "app/tmf.h"
#include "ui_tmf.h"

#include "chart/chartwidget.h"
#include "link/devicestate.h"
#include "link/instrumenttime.h"
#include "platform/dialogs.h"
#include "platform/linelistview.h"
#include "platform/messagebox.h"
#include "platform/smallfile.h"
#include "results/testidentity.h"
#include "ui/testpanel.h"
#include "ui/widgetwrite.h"

#include "platform/clientsocket.h"
#include "platform/desktopnotice.h"
#include "platform/numtext.h"
#include "results/testcontrol.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {

// The panel and the identity stand in the control tab's free lower half, drawn as its other groups.
constexpr QRect PanelPlace(3, 270, 600, 138);
// The panel above ends at y = 270 + 138 = 408, so this group starts 4 pixels below it. Making the
// panel taller means moving this one down.
constexpr QRect IdentityPlace(3, 412, 600, 74);
// The limits feed both the fields and the texts that quote them, so changing a number here keeps
// the two in agreement.
constexpr int ObjectMaxLength = 60;
constexpr int NoteMaxLength = 200;

// The label is a child of the group, which deletes it; the returned pointer is only borrowed.
QLabel* AddLabel(QWidget* group, const QString& name, const QString& text, const QRect& place, bool bold) {
    auto* label = new QLabel(text, group);
    label->setObjectName(name);
    label->setGeometry(place);
    if (bold) {
        // Changes a copy of the label's own font, so family and size stay as they were.
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

QGroupBox* AddGroup(QWidget* tab, const QWidget* styleOf, const QString& name, const QString& title,
                    const QRect& place) {
    auto* group = new QGroupBox(title, tab);
    group->setObjectName(name);
    group->setGeometry(place);
    // QWidget::setStyle takes no ownership: the style borrowed from styleOf must outlive the
    // group.
    group->setStyle(styleOf->style());
    return group;
}

} // namespace

// The order matters: the state exists before any widget is stored in it, and the options before
// the remembered texts, the chart's opening view and the dialog folders are read from them.
void TMF::InitTestPanel() {
    testPanel_ = std::make_unique<TestPanelState>();
    // Beside Settings.bin: the folder the station was started in.
    options_ = std::make_unique<StationOptions>(QDir::currentPath());
    // The options hold only conveniences (nothing of a test is lost with them): their trouble goes to the
    // journal, without a box beside the settings file's own when a disk or folder fails both.
    options_->SetOnTrouble([this](const QString& text) { AddJournalLine(text); });
    TestPanelState& p = *testPanel_;

    QGroupBox* panel = AddGroup(ui->TabSheet2, ui->GroupBox18, QStringLiteral("GroupBoxTestPanel"),
                                QStringLiteral(" Ход испытания "), PanelPlace);
    AddLabel(panel, QStringLiteral("LabelTestElapsedCaption"), QStringLiteral("От начала испытания:"),
             QRect(8, 38, 148, 14), false);
    // The pointer is kept so that a refresh can write the value; the fixed captions are left to
    // their parent.
    p.Labels.Elapsed = AddLabel(panel, QStringLiteral("LabelTestElapsed"), QStringLiteral("—"),
                                QRect(158, 38, 132, 14), true);
    AddLabel(panel, QStringLiteral("LabelTestRemainingCaption"), QStringLiteral("До окончания по времени:"),
             QRect(8, 56, 148, 14), false);
    p.Labels.Remaining = AddLabel(panel, QStringLiteral("LabelTestRemaining"), QStringLiteral("—"),
                                  QRect(158, 56, 132, 14), true);
    AddLabel(panel, QStringLiteral("LabelTestWaitingCaption"), QStringLiteral("Показаний в приборе:"),
             QRect(296, 56, 122, 14), false);
    p.Labels.Waiting = AddLabel(panel, QStringLiteral("LabelTestWaiting"), QStringLiteral("?"),
                                QRect(420, 56, 174, 14), true);
    AddLabel(panel, QStringLiteral("LabelTestLastCaption"), QStringLiteral("Последнее показание:"),
             QRect(8, 20, 148, 14), false);
    p.Labels.LastReading =
        AddLabel(panel, QStringLiteral("LabelTestLast"), QStringLiteral("—"), QRect(158, 20, 436, 14), true);
    AddLabel(panel, QStringLiteral("LabelTestRateCaption"), QStringLiteral("Скорость спада:"),
             QRect(296, 38, 92, 14), false);
    p.Labels.Rate =
        AddLabel(panel, QStringLiteral("LabelTestRate"), QStringLiteral("—"), QRect(390, 38, 204, 14), true);
    p.Labels.Rate->setToolTip(QStringLiteral("Наклон прямой по показаниям последних 24 ч с его стандартной "
                                             "неопределённостью и время, которое эти показания охватывают"));
    p.Labels.ProjectionCaption = AddLabel(panel, QStringLiteral("LabelTestProjectionCaption"),
                                          QStringLiteral("Прогноз окончания:"), QRect(8, 74, 148, 14), false);
    // Two lines of 14 pixels: the text runs from y = 74 to 102, just above the criterion row at
    // 104, which itself ends at 132 inside the panel's 138.
    p.Labels.Projection = AddLabel(panel, QStringLiteral("LabelTestProjection"), QStringLiteral("—"),
                                   QRect(158, 74, 436, 28), true);
    p.Labels.Projection->setWordWrap(true);
    // By default a label centres its text vertically, so a one-line projection would sit lower
    // than its caption.
    p.Labels.Projection->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    p.Labels.Projection->setToolTip(
        QStringLiteral("Когда напряжение снизится до напряжения окончания, по модели сводки по испытанию"));
    p.Labels.CriterionCaption = AddLabel(panel, QStringLiteral("LabelTestCriterionCaption"),
                                         QStringLiteral("Критерий приёмки:"), QRect(8, 104, 148, 14), false);
    p.Labels.Criterion =
        AddLabel(panel, QStringLiteral("LabelTestCriterion"), QString(), QRect(158, 104, 436, 28), true);
    p.Labels.Criterion->setWordWrap(true);
    p.Labels.Criterion->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    p.Labels.Criterion->setToolTip(
        QStringLiteral("Решение по критерию, заданному при начале испытания: принимается, когда показания "
                       "решают его при любой правдоподобной форме кривой; вероятность ошибочного решения за "
                       "всё испытание не более 5 %, как бы часто его ни проверяли"));
    p.Labels.CriterionCaption->hide();
    p.Labels.Criterion->hide();

    QGroupBox* identity = AddGroup(ui->TabSheet2, ui->GroupBox18, QStringLiteral("GroupBoxTestIdentity"),
                                   QStringLiteral(" Объект испытания "), IdentityPlace);
    AddLabel(identity, QStringLiteral("LabelTestObject"), QStringLiteral("Объект:"), QRect(8, 22, 50, 14),
             false);
    p.ObjectEdit = new QLineEdit(identity);
    p.ObjectEdit->setObjectName(QStringLiteral("EditTestObject"));
    p.ObjectEdit->setGeometry(60, 18, 180, 21);
    p.ObjectEdit->setMaxLength(ObjectMaxLength);
    p.ObjectEdit->setPlaceholderText(QStringLiteral("название, до %1 знаков").arg(ObjectMaxLength));
    p.ObjectEdit->setToolTip(QStringLiteral("Необязательно, не длиннее %1 знаков. Сохраняется рядом с файлом "
                                            "результатов при начале испытания и предлагается для следующего")
                                 .arg(ObjectMaxLength));
    AddLabel(identity, QStringLiteral("LabelTestNote"), QStringLiteral("Примечание:"), QRect(250, 22, 70, 14),
             false);
    p.NoteEdit = new QLineEdit(identity);
    p.NoteEdit->setObjectName(QStringLiteral("EditTestNote"));
    p.NoteEdit->setGeometry(322, 18, 270, 21);
    p.NoteEdit->setMaxLength(NoteMaxLength);
    p.NoteEdit->setToolTip(QStringLiteral("Необязательно, не длиннее %1 знаков. Сохраняется рядом с файлом "
                                          "результатов при начале испытания и предлагается для следующего")
                               .arg(NoteMaxLength));
    // What goes past the limit is not taken: said at once where it was typed or pasted, not found out later.
    for (QLineEdit* edit : {p.ObjectEdit, p.NoteEdit})
        connect(edit, &QLineEdit::inputRejected, this, [this, edit] { TestIdentityTooLong(edit); });
    AddLabel(identity, QStringLiteral("LabelTestCriterionKind"), QStringLiteral("Критерий:"),
             QRect(8, 48, 54, 14), false);
    p.CriterionKind = new QComboBox(identity);
    p.CriterionKind->setObjectName(QStringLiteral("ComboTestCriterion"));
    p.CriterionKind->setGeometry(64, 44, 176, 21);
    // A style set on the group is not handed down to its children, so the combo box is given one
    // of its own.
    p.CriterionKind->setStyle(ui->ComboBoxURange->style());
    // In the order of AcceptanceCriterion::Kind.
    p.CriterionKind->addItems({QStringLiteral("нет критерия"), QStringLiteral("скорость спада не более"),
                               QStringLiteral("напряжение не ниже"),
                               QStringLiteral("не достигнуть напряжения")});
    p.CriterionKind->setToolTip(QStringLiteral(
        "Критерий приёмки объекта: скорость спада к сроку не более заданной, напряжение к сроку не ниже "
        "заданного, или заданное напряжение не достигнуто до срока. Сохраняется рядом с файлом результатов"));
    // Neither number field has a validator: EnteredCriterion parses the texts and tells the
    // operator what is not a number.
    p.CriterionValue = new QLineEdit(identity);
    p.CriterionValue->setObjectName(QStringLiteral("EditTestCriterionValue"));
    p.CriterionValue->setGeometry(246, 44, 56, 21);
    p.CriterionUnit = AddLabel(identity, QStringLiteral("LabelTestCriterionUnit"), QString(),
                               QRect(306, 48, 44, 14), false);
    AddLabel(identity, QStringLiteral("LabelTestCriterionDays"), QStringLiteral("к сроку:"),
             QRect(352, 48, 46, 14), false);
    p.CriterionDays = new QLineEdit(identity);
    p.CriterionDays->setObjectName(QStringLiteral("EditTestCriterionDays"));
    p.CriterionDays->setGeometry(400, 44, 46, 21);
    AddLabel(identity, QStringLiteral("LabelTestCriterionDaysUnit"), QStringLiteral("сут"),
             QRect(450, 48, 22, 14), false);
    p.CriterionStop = new QCheckBox(QStringLiteral("стоп по решению"), identity);
    p.CriterionStop->setObjectName(QStringLiteral("CheckTestCriterionStop"));
    p.CriterionStop->setGeometry(474, 46, 124, 18);
    p.CriterionStop->setStyle(ui->CheckBoxAutoConnect->style());
    p.CriterionStop->setToolTip(
        QStringLiteral("Станция прекратит это испытание сама, как только критерий будет "
                       "решён, и запишет это в журнал"));
    // Connected only after the items are in and the other fields exist. Adding items to an empty
    // combo box selects the first and signals it, and the handler uses the value, days and stop
    // widgets.
    connect(p.CriterionKind, &QComboBox::currentIndexChanged, this, [this] { CriterionKindChosen(); });
    // No change of selection follows the connection by itself, so the unit and the field states
    // for the initial item are set by hand.
    CriterionKindChosen();

    // Only the object and the note come back from the options; the criterion returns through
    // LoadTestIdentity, from the identity kept with the results.
    p.ObjectEdit->setText(options_->Text(StationOptions::ObjectKey()));
    p.NoteEdit->setText(options_->Text(StationOptions::NoteKey()));

    if (options_->Flag(StationOptions::ChartOpensWholeTestKey()))
        ui->ChartCHDCH->SetOpeningView(ChartWidget::TimeView::WholeTest);
    // The two callbacks hold a plain pointer, so options_ must neither be replaced nor destroyed
    // while a dialog may still ask for its folder.
    StationOptions* options = options_.get();
    SetDialogFolderMemory(
        {[options](const QString& kind) { return options->Text(StationOptions::FolderKey(kind)); },
         [options](const QString& kind, const QString& folder) {
             options->SetText(StationOptions::FolderKey(kind), folder);
         }});
}

// The number comes from the field itself, so one handler serves both fields; the tip appears at
// the field's lower left corner.
void TMF::TestIdentityTooLong(QLineEdit* edit) {
    const QString text =
        QStringLiteral("Не длиннее %1 знаков: не вошедшее не сохранено").arg(edit->maxLength());
    QToolTip::showText(edit->mapToGlobal(QPoint(0, edit->height())), text, edit);
}

// Replaces the identity in memory with the one belonging to the current results file. With no
// results file, or no identity read, the previous one is dropped rather than carried over to
// another test. The object and note fields are not touched.
void TMF::LoadTestIdentity() {
    const QString& results = DevState.Files.SelfRezFileName;
    IdentityReadRefusal refusal;
    testPanel_->Identity = results.isEmpty() ? std::nullopt : ReadTestIdentity(results, &refusal);
    // The criterion the test was started with is the one entered, as the object is.
    if (testPanel_->Identity && testPanel_->Identity->Criterion.IsSet())
        ShowCriterionEntry(testPanel_->Identity->Criterion);
    if (!refusal.Refused) return;
    const QString shown = QDir::toNativeSeparators(TestIdentityPath(results));
    // An empty SetAside means the refused file is still in its place; the same ending goes into
    // both the journal line and the message.
    const QString aside =
        refusal.SetAside.isEmpty()
            ? QStringLiteral("; убрать его в сторону не удалось")
            : QStringLiteral("; он переименован в «%1»").arg(QFileInfo(refusal.SetAside).fileName());
    // Passing both strings in one arg call substitutes them in a single pass, so a path that
    // contains "%2" is not itself expanded.
    AddJournalLine(
        QStringLiteral(
            "Сведения об объекте испытания «%1» не прочитаны: это не обычный файл или он слишком велик%2")
            .arg(shown, aside));
    ShowMessageLater(
        QStringLiteral("  Файл сведений об объекте испытания «%1» не прочитан: это не обычный файл "
                       "или он слишком велик%2.")
            .arg(shown, aside));
}

void TMF::CriterionKindChosen() {
    TestPanelState& p = *testPanel_;
    // With nothing selected the index is -1, which is raised to 0, "no criterion". Index 1 is the
    // rate, shown in мВ/сут; 2 and 3 are voltages, shown in В.
    const auto kind = AcceptanceCriterion::Kind(std::max(0, p.CriterionKind->currentIndex()));
    const bool set = kind != AcceptanceCriterion::Kind::None;
    p.CriterionUnit->setText(!set                                            ? QString()
                             : kind == AcceptanceCriterion::Kind::RateAtMost ? QStringLiteral("мВ/сут")
                                                                             : QStringLiteral("В"));
    p.CriterionValue->setVisible(set);
    p.CriterionDays->setEnabled(set);
    p.CriterionStop->setEnabled(set);
    // Clears the mark so that a criterion chosen later does not silently bring back an earlier
    // wish to stop the test.
    if (!set) p.CriterionStop->setChecked(false);
}

// Puts a criterion into the entry fields, the reverse of EnteredCriterion. For an unset one the
// two number fields keep their old texts.
void TMF::ShowCriterionEntry(const AcceptanceCriterion& c) {
    TestPanelState& p = *testPanel_;
    p.CriterionKind->setCurrentIndex(int(c.Type));
    if (c.IsSet()) {
        const double value = c.Type == AcceptanceCriterion::Kind::RateAtMost ? c.RateMvPerDay : c.Volts;
        // The 'g' form leaves out trailing zeros, so 2.5 shows one decimal; ten is the limit of
        // significant digits.
        p.CriterionValue->setText(StationLocale().toString(value, 'g', 10));
        p.CriterionDays->setText(StationLocale().toString(c.Days, 'g', 10));
    }
    p.CriterionStop->setChecked(c.StopWhenDecided);
    // Selecting the kind signals only when the index changes, so the unit and field states are
    // settled here in either case. Coming after the stop mark is set, this also clears it when
    // there is no criterion.
    CriterionKindChosen();
}

// Reads the entry fields into c. On false the operator has already been told of the first problem
// found, and c may be only partly filled, so its contents count only after true.
bool TMF::EnteredCriterion(AcceptanceCriterion& c) {
    TestPanelState& p = *testPanel_;
    c = {};
    c.Type = AcceptanceCriterion::Kind(std::max(0, p.CriterionKind->currentIndex()));
    // Having no criterion is a valid entry: what is left in the number fields is not parsed and
    // cannot block a start.
    if (!c.IsSet()) return true;
    const std::optional<double> value = ParseFloat(p.CriterionValue->text());
    const std::optional<double> days = ParseFloat(p.CriterionDays->text());
    if (!value) {
        ShowMessage(c.Type == AcceptanceCriterion::Kind::RateAtMost
                        ? QStringLiteral("  Скорость спада в критерии приёмки не число!")
                        : QStringLiteral("  Напряжение в критерии приёмки не число!"));
        return false;
    }
    if (!days) {
        ShowMessage(QStringLiteral("  Срок критерия приёмки не число!"));
        return false;
    }
    // One field serves two quantities: "12" means 12 mV a day for the rate and 12 V for the other
    // two kinds. The member not used keeps its default.
    if (c.Type == AcceptanceCriterion::Kind::RateAtMost)
        c.RateMvPerDay = *value;
    else
        c.Volts = *value;
    c.Days = *days;
    c.StopWhenDecided = p.CriterionStop->isChecked();
    // Judges the criterion as a whole, so it has to follow the filling of all its members.
    if (const std::optional<QString> error = CriterionError(c)) {
        ShowMessage(*error);
        return false;
    }
    return true;
}

// The pointer leads into the state and is good only until the identity is loaded, forgotten or set
// anew; do not keep it across such calls. Null means no identity, or a call before InitTestPanel.
const TestIdentity* TMF::CurrentTestIdentity() const {
    return testPanel_ && testPanel_->Identity ? &*testPanel_->Identity : nullptr;
}

// Forgets the identity in memory together with any write still owed for it; the file beside the
// results is left alone.
void TMF::ForgetTestIdentity() {
    if (!testPanel_) return;
    testPanel_->Identity.reset();
    testPanel_->IdentityUnwrittenFor.clear();
}

// Runs at the end of each panel refresh, so it needs no timer of its own. It does something only
// while a write is owed and the identity is still in memory.
void TMF::RetryTestIdentityWrite() {
    TestPanelState& p = *testPanel_;
    if (p.IdentityUnwrittenFor.isEmpty() || !p.Identity) return;
    // Another results file has been chosen since the failure, so the owed write is dropped.
    if (p.IdentityUnwrittenFor != DevState.Files.SelfRezFileName) {
        p.IdentityUnwrittenFor.clear();
        return;
    }
    if (p.IdentitySinceFailure.isValid() &&
        p.IdentitySinceFailure.elapsed() < TestPanelState::IdentityRetryMs)
        return;
    if (!WriteTestIdentity(p.IdentityUnwrittenFor, *p.Identity)) {
        // The wait is counted from the latest failure, so attempts are at least IdentityRetryMs
        // apart.
        p.IdentitySinceFailure.start();
        return;
    }
    AddJournalLine(QStringLiteral("Сведения об объекте испытания записаны в «%1»")
                       .arg(QDir::toNativeSeparators(TestIdentityPath(p.IdentityUnwrittenFor))));
    p.IdentityUnwrittenFor.clear();
}

// Makes the entry fields the identity of the test now starting. Memory comes first, then the
// options, then the file, so the panel and the criterion have the identity even when the file
// cannot be written.
void TMF::KeepTestIdentityAtStart() {
    TestPanelState& p = *testPanel_;
    TestIdentity identity;
    // Checked before the start was confirmed: it reads whole here.
    EnteredCriterion(identity.Criterion);
    identity.Object = IdentityField(p.ObjectEdit->text());
    identity.Note = IdentityField(p.NoteEdit->text());
    const QDateTime now = QDateTime::currentDateTime();
    // A local time in ISO form carries no offset, so the moment is converted to a fixed offset
    // first: at three hours ahead of UTC the text ends in +03:00 and stays unambiguous after a
    // clock change.
    identity.Started = now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate);
    p.Identity = identity;
    // Remembered for the next test: the same object is often tested again.
    options_->SetText(StationOptions::ObjectKey(), identity.Object);
    options_->SetText(StationOptions::NoteKey(), identity.Note);
    const QString& results = DevState.Files.SelfRezFileName;
    if (results.isEmpty()) return;
    // Without an object or a note there is nothing to keep; an earlier test's file would name the wrong one.
    if (identity.IsEmpty()) {
        QFile::remove(TestIdentityPath(results));
        p.Identity.reset();
        return;
    }
    // A write still owed from an earlier start is cancelled here; a failure below sets it again
    // for this file.
    p.IdentityUnwrittenFor.clear();
    if (!WriteTestIdentity(results, identity)) {
        // An earlier test's file left in place would name the wrong object after a restart: it goes aside
        // if it can. The write is tried again until it succeeds.
        const QString path = TestIdentityPath(results);
        // QFileInfo::exists follows links and is false for a broken one, so a link is asked about
        // separately.
        const bool stale = QFileInfo::exists(path) || QFileInfo(path).isSymLink();
        const bool setAside = stale && SetFileAside(path);
        p.IdentityUnwrittenFor = results;
        p.IdentitySinceFailure.start();
        AddJournalLine(
            QStringLiteral("Сведения об объекте испытания не записаны в «%1»%2; запись будет повторяться")
                .arg(QDir::toNativeSeparators(path),
                     stale && !setAside ? QStringLiteral(" (прежний файл остался на месте)") : QString()));
        ShowMessageLater(QStringLiteral("  Сведения об объекте испытания не удалось сохранить рядом с файлом "
                                        "результатов!"));
    }
}

// Shared by the panel refresh and the station state. The reference is to the cached list, which a
// later call may extend or rebuild, so take no lasting pointers into it.
const ReadingList& TMF::ListReadings() {
    TestPanelState& p = *testPanel_;
    // Only the lines added since the last call are read, unless the list was replaced.
    const LineStore& store = ui->MemoSelfRez->Store();
    // A new revision or a shorter list makes the cache useless, and everything is read again.
    // Otherwise only the tail is: with 100 lines read and 103 in the store, reading resumes at
    // line index 100.
    if (store.Revision() != p.ReadingsRevision || store.Count() < p.ReadingsLines) {
        p.Readings = ReadingsOfList(store);
        p.ReadingsRevision = store.Revision();
        p.ReadingsLines = store.Count();
    } else if (store.Count() > p.ReadingsLines) {
        AppendReadingsOfList(store, p.ReadingsLines, p.Readings);
        // Counts lines of the store, not readings: unreadable lines are passed over as well, so
        // the two numbers can differ.
        p.ReadingsLines = store.Count();
    }
    return p.Readings;
}

// One pass of the panel, called from RefreshStatus before the station state is published. The
// readings come first because the summary, the criterion and the texts all work from them.
void TMF::RefreshTestPanel() {
    if (!testPanel_) return;
    TestPanelState& p = *testPanel_;
    ListReadings();

    // The summary, off the pass's path: only once what it depends on has changed and settled.
    TestPanelState::SummaryInputs now;
    // These four values identify what a summary was made of. PublishTestEnd fills the same
    // structure to tell whether the summary is current, so an input added here must be added there
    // too.
    now.Readings = qsizetype(p.Readings.Readings.size());
    now.Unreadable = p.Readings.UnreadableLines;
    now.Revision = p.ReadingsRevision;
    now.Task = TaskOfInstrument(analysis_->Clock);
    if (!(now == p.SummaryOf)) {
        // Two clocks run: PendingFirst from the first change not yet summarized, PendingSince from
        // the latest one. Readings that keep arriving restart only the second, so they cannot put
        // the summary off for ever.
        if (!p.PendingFirst.isValid()) p.PendingFirst.start();
        if (!(now == p.Pending) || !p.PendingSince.isValid()) {
            p.Pending = now;
            p.PendingSince.start();
        }
        // The longest wait grows with the price of the last summary: one that took 400 ms allows
        // 400 × SummaryCostFactor ms, if that exceeds SummaryLatestMs. This limits the share of
        // the window's thread spent on summaries of a long, steadily growing list.
        const qint64 latest =
            std::max(TestPanelState::SummaryLatestMs, TestPanelState::SummaryCostFactor * p.SummaryCostMs);
        if (p.PendingSince.elapsed() >= TestPanelState::SummaryQuietMs ||
            p.PendingFirst.elapsed() >= latest) {
            QElapsedTimer cost;
            cost.start();
            p.Summary = SummarizeTest(p.Readings, now.Task);
            p.SummaryCostMs = cost.elapsed();
            ShowProjectionOnChart(*p.Summary);
            // Recording the inputs marks the summary as current, and stopping both clocks lets the
            // next change begin its own wait. The counter below is among the published inputs, so
            // a new summary also counts as a change for the station state.
            p.SummaryOf = now;
            p.PendingSince.invalidate();
            p.PendingFirst.invalidate();
            ++p.SummariesTaken;
        }
    }

    const DeviceState::InstrumentReport& reported = DevState.Telemetry;
    TestPanelInputs in;
    in.LinkAlive = DevState.Link.LinkAlive;
    in.TestRunning = reported.TestRunning;
    in.TestFinished = reported.DevMode == 5;
    in.NowDays = TicksToDays(reported.DevTicks);
    in.RecordsHeld = reported.EeRecCount;
    // NaN marks an unknown end time; zero would read as a real duration.
    in.EndDurationDays = now.Task.Known ? now.Task.EndDurationDays : std::nan("");
    // Taking front or back of an empty vector is undefined, so First and Last keep their defaults
    // until there is a reading.
    if (!p.Readings.Readings.empty()) {
        in.First = p.Readings.Readings.front();
        in.Last = p.Readings.Readings.back();
    }
    // While a newer summary is pending this is still the previous one, so it may lag behind First
    // and Last.
    in.Summary = p.Summary ? &*p.Summary : nullptr;
    // Readings' moments by the offset of the connection that took them, moments to come by the newest.
    const InstrumentClock& clock = analysis_->Clock;
    in.Calendar = [this, &clock](double days) -> std::optional<QDateTime> {
        // The time known for a reading wins; the forecast is only the fallback, and with neither
        // there is no calendar time at all.
        if (std::optional<QDateTime> known = ReadingCalendarTime(days)) return known;
        const std::optional<qint64> ms = clock.ForecastPcTimeOf(days);
        return ms ? std::optional(LocalDateTimeOf(*ms)) : std::nullopt;
    };
    // Must precede the lines below: it may replace the tracker whose criterion they point to, and
    // it fills the decision they show.
    RefreshCriterion();
    const AcceptanceCriterion& criterion = p.Criterion.Criterion();
    in.Criterion = criterion.IsSet() ? &criterion : nullptr;
    in.Decision = &p.Decision;
    ::ShowTestPanel(p.Labels, TestPanelTextsOf(in));
    RetryTestIdentityWrite();

    // The identity belongs to the test about to start: fixed while one runs.
    for (QWidget* entry : std::initializer_list<QWidget*>{p.ObjectEdit, p.NoteEdit, p.CriterionKind,
                                                          p.CriterionValue, p.CriterionDays})
        WriteEnabled(entry, !reported.TestRunning);
    // Index 0 is "no criterion" and -1 nothing selected; neither leaves a decision to stop on.
    WriteEnabled(p.CriterionStop, !reported.TestRunning && p.CriterionKind->currentIndex() > 0);
}

// Keeps the tracker in line with the identity's criterion and announces the moment it becomes
// decided. Reads p.Readings as it stands, so ListReadings has to run before it.
void TMF::RefreshCriterion() {
    TestPanelState& p = *testPanel_;
    const AcceptanceCriterion criterion = p.Identity ? p.Identity->Criterion : AcceptanceCriterion{};
    if (!(p.Criterion.Criterion() == criterion)) {
        p.Criterion = CriterionTracker(criterion);
        p.Decision = {};
        // No number of looks equals -1, so the first undecided pass always works out the earliest
        // decision time.
        p.EarliestAtLooks = -1;
        // A decision is announced only if an earlier pass saw the criterion open. Results loaded
        // with the matter already decided therefore raise no notice and stop no test.
        p.CriterionWasOpen = false;
    }
    if (!criterion.IsSet()) return;
    const std::vector<Reading>& readings = p.Readings.Readings;
    const CriterionDecision& d = p.Criterion.Update(readings);
    // Saved before the assignment below overwrites it: the earliest time is worked out here
    // separately, and is put back when no new estimate is due.
    const double earliest = p.Decision.EarliestDays;
    p.Decision = d;
    if (d.Decided()) {
        if (p.CriterionWasOpen) {
            // Cleared before the call, so a pass made from inside it would not announce the same
            // decision again.
            p.CriterionWasOpen = false;
            CriterionDecided(criterion, d);
        }
        return;
    }
    p.CriterionWasOpen = true;
    // Found anew at each look, and when the list grew from nothing to enough to judge.
    if (d.LooksPassed != p.EarliestAtLooks ||
        (std::isnan(earliest) && readings.size() >= MinProjectionReadings &&
         p.EarliestAtReadings < MinProjectionReadings)) {
        // Remembering both counts keeps the estimate from being repeated on every pass. If it was
        // made with too few readings it is made once more when there are enough; after that, even
        // a NaN result stands until the next look.
        p.EarliestAtLooks = d.LooksPassed;
        p.EarliestAtReadings = readings.size();
        p.Decision.EarliestDays = EarliestDecisionDays(readings, criterion);
    } else {
        p.Decision.EarliestDays = earliest;
    }
}

// Reached once for each passage from open to decided. The journal line and the notice come in
// every case; stopping the instrument needs both the operator's choice and a test still running.
void TMF::CriterionDecided(const AcceptanceCriterion& criterion, const CriterionDecision& decision) {
    TestPanelState& p = *testPanel_;
    const QString text = QStringLiteral("Критерий приёмки «%1»: %2")
                             .arg(CriterionText(criterion), CriterionDecisionText(decision));
    AddJournalLine(text + TestNameForJournal());
    ++p.CriterionNotices;
    ShowDesktopNotice(QStringLiteral("Саморазряд: критерий приёмки решён"), text);
    // The station ends a test only when the operator chose so for this one at its start.
    if (!criterion.StopWhenDecided || !DevState.Telemetry.TestRunning) return;
    // Written before the stop is requested, so the reason stands in the journal ahead of whatever
    // the stop brings.
    AddJournalLine(QStringLiteral("Станция прекращает испытание на приборе %1: критерий приёмки решён, так "
                                  "выбрано при начале испытания")
                       .arg(ClientSocket->Address()) +
                   TestNameForJournal());
    RequestTestStop();
    SaveSettings();
}

// Gives the decision as of the last panel pass, including the separately estimated EarliestDays
// that the tracker's own copy need not hold. Needs InitTestPanel to have run.
const CriterionDecision& TMF::CriterionDecisionNow() const {
    return testPanel_->Decision;
}

int TMF::CriterionNoticesGiven() const {
    return testPanel_ ? testPanel_->CriterionNotices : 0;
}

std::uint64_t TMF::TestPanelSummaries() const {
    return testPanel_ ? testPanel_->SummariesTaken : 0;
}

// The number of readings the last summary covers, which can trail the list while a newer one is
// pending; 0 before the first.
qsizetype TMF::TestPanelSummaryReadings() const {
    return testPanel_ && testPanel_->Summary ? testPanel_->Summary->Count : 0;
}

// Valid only after InitTestPanel has created the options; there is no check for an earlier call.
StationOptions& TMF::Options() {
    return *options_;
}
