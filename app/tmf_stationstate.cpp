#include "app/publication_state.h"
#include "app/testpanel_state.h"
#include "app/tmf.h"
#include "ui_tmf.h"

#include "kvr7_version.h"
#include "link/devicestate.h"
#include "link/instrumenttime.h"
#include "platform/clientsocket.h"
#include "platform/linelistview.h"
#include "platform/savefile.h"
#include "platform/smallfile.h"
#include "results/testidentity.h"
#include "results/testreport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSysInfo>

#include <algorithm>
#include <cmath>

namespace {

// Appended readings make the projection again at most this often: a fit over a long list takes tens of
// milliseconds of the window's thread, and a projection does not move with each reading.
constexpr qint64 ProjectionIntervalMs = 60'000;

QString WaitReasonWord(RecordWait wait) {
    switch (wait) {
    case RecordWait::NoFile:
        return QStringLiteral("no_file");
    case RecordWait::SaveFailed:
        return QStringLiteral("save_failed");
    case RecordWait::FileBusy:
        return QStringLiteral("file_busy");
    case RecordWait::None:
        break;
    }
    return QStringLiteral("none");
}

// A measurement (mode 3) is a moment of a running test (mode 2), not a change of what the test does.
int ModeForSince(int mode) {
    return mode == 3 ? 2 : mode;
}

} // namespace

void TMF::InitPublication() {
    publication_ = std::make_unique<PublicationState>();
    publication_->Clock.start();
    publication_->Started = QDateTime::currentDateTime();
    publication_->LinkSince = publication_->Started;
    publication_->ModeSince = publication_->Started;
    // In the working folder, taken once at start-up like every file of the station's.
    const QString path = QDir::current().filePath(StationStateFileName);
    // A temporary that a killed station left beside the file.
    RemoveSaveLeftovers(path);
    // A file that cannot be written leaves the overview with an old state: told in the journal once each
    // time it starts failing, and when it is written again.
    publication_->Publisher = std::make_unique<StationStatePublisher>([this, path](const QByteArray& bytes) {
        bool written = ReplaceFileContents(path, bytes) == SaveOutcome::Saved;
        // A link, a pipe or a device in its place is never written through: set aside, then the file made.
        if (!written && IsForeignEntry(path)) {
            if (const std::optional<QString> aside = SetFileAside(path)) {
                AddJournalLine(
                    QStringLiteral("На месте файла состояния «%1» была ссылка или не обычный файл: "
                                   "переименован в «%2»")
                        .arg(QDir::toNativeSeparators(path), QFileInfo(*aside).fileName()));
                written = ReplaceFileContents(path, bytes) == SaveOutcome::Saved;
            }
        }
        if (written == publication_->Failing)
            AddJournalLine(written ? QStringLiteral("Файл состояния «%1» снова записывается")
                                         .arg(QDir::toNativeSeparators(path))
                                   : QStringLiteral("Файл состояния «%1» не удалось записать")
                                         .arg(QDir::toNativeSeparators(path)));
        publication_->Failing = !written;
        return written;
    });
}

void TMF::PublicationRecordStored() {
    if (publication_) ++publication_->ReadingsThisRun;
}

void TMF::PublishStationState(bool closing) {
    if (!publication_) return;
    TrackPublishedLinkAndMode();
    PublicationState& p = *publication_;
    const qint64 nowMs = p.Clock.elapsed();
    if (!closing && !p.Publisher->Due(nowMs)) return;
    // An idle station makes nothing between heartbeats: the state is made only when what it is made of
    // moved.
    PublishedInputs inputs = PublishedInputsNow();
    if (!closing && inputs == p.Written && !p.Publisher->HeartbeatDue(nowMs)) return;
    StationStateRecord record = StationStateNow(closing);
    record.Closed = closing;
    p.Publisher->Offer(std::move(record), nowMs, closing);
    p.Written = std::move(inputs);
}

PublishedInputs TMF::PublishedInputsNow() const {
    const DeviceState& s = DevState;
    PublishedInputs in;
    in.LinkUp = s.Link.LinkAlive;
    in.Mode = s.Telemetry.DevMode;
    in.Waiting = s.Telemetry.EeRecCount;
    in.WaitReason = static_cast<std::uint8_t>(s.Link.RecordWaitReason);
    in.ListRevision = ui->MemoSelfRez->Store().Revision();
    in.ListLines = ui->MemoSelfRez->Store().Count();
    in.ReadingsThisRun = publication_->ReadingsThisRun;
    in.EndTicks = s.Telemetry.TEndDev;
    in.EndAdc = s.Telemetry.UEndDev;
    in.Dividers = std::uint8_t((s.Telemetry.Div5On ? 1 : 0) | (s.Telemetry.Div25On ? 2 : 0) |
                               (s.Telemetry.Div125On ? 4 : 0));
    in.ClockSpans = InstrumentClockSpans();
    in.Summaries = testPanel_->SummariesTaken;
    in.Address = ClientSocket->Address().isEmpty() ? ui->Edit_Server_IP->text() : ClientSocket->Address();
    in.ResultsFile = s.Files.SelfRezFileName;
    // Implicitly shared: taking the texts copies nothing.
    in.ModeText = ui->LabelModeState->text();
    in.TestStateText = ui->LabelTEST1->text();
    return in;
}

void TMF::TrackPublishedLinkAndMode() {
    // At every refresh pass, so that the times since are those of the change, not of the next write.
    PublicationState& p = *publication_;
    const bool up = DevState.Link.LinkAlive;
    const int mode = up ? DevState.Telemetry.DevMode : -1;
    if (up == p.LinkUp && mode == p.Mode) return;
    const QDateTime now = QDateTime::currentDateTime();
    if (up != p.LinkUp) p.LinkSince = now;
    if (ModeForSince(mode) != ModeForSince(p.Mode)) p.ModeSince = now;
    p.LinkUp = up;
    p.Mode = mode;
}

void TMF::UpdatePublishedProjection(const std::vector<Reading>& readings, std::uint64_t revision,
                                    const std::optional<double>& endVolts, bool now) {
    PublicationState& p = *publication_;
    if (revision != p.ProjectedRevision || readings.size() < p.ProjectedReadings) p.Projected.reset();
    p.ProjectedRevision = revision;
    if (!endVolts || readings.size() < 3) {
        p.Projected.reset();
        return;
    }
    const qint64 nowMs = p.Clock.elapsed();
    const bool endChanged = !p.Projected || p.ProjectedEndVolts != *endVolts;
    const bool readingsChanged = p.ProjectedReadings != readings.size();
    // Too few readings to fit is cheap to find, and the first fit should not wait a minute for them.
    const bool tooFew = p.Projected && p.Projected->Result == Projection::Outcome::CannotProject &&
                        p.Projected->Why == Projection::Reason::TooFewReadings;
    const bool due = now || tooFew || nowMs - p.ProjectedAtMs >= ProjectionIntervalMs;
    if (!endChanged && !(readingsChanged && due)) return;
    p.Projected = ProjectEndVoltage(readings, *endVolts);
    p.ProjectedEndVolts = *endVolts;
    p.ProjectedReadings = readings.size();
    p.ProjectedAtMs = nowMs;
    p.ProjectedAt = QDateTime::currentDateTime();
}

StationStateRecord TMF::StationStateNow(bool closing) {
    PublicationState& p = *publication_;
    const QDateTime now = QDateTime::currentDateTime();
    StationStateRecord r;
    r.Version = QStringLiteral(KVR7_VERSION);
    r.Pid = QCoreApplication::applicationPid();
    r.Host = QSysInfo::machineHostName();
    r.Started = p.Started;
    r.Folder = QDir::toNativeSeparators(QDir::currentPath());

    const DeviceState& s = DevState;
    const bool up = s.Link.LinkAlive;
    r.Address = ClientSocket->Address().isEmpty() ? ui->Edit_Server_IP->text() : ClientSocket->Address();
    r.LinkUp = up;
    r.LinkSince = p.LinkSince;
    r.Mode = p.Mode;
    r.ModeSince = p.ModeSince;
    r.ModeText = ui->LabelModeState->text();
    r.TestStateText = ui->LabelTEST1->text();
    if (up) r.ClockDays = TicksToDays(s.Telemetry.DevTicks);

    const InstrumentTask task = InstrumentTaskNow();
    if (task.Known && std::isfinite(task.EndVolts)) r.EndVolts = task.EndVolts;
    if (task.Known && std::isfinite(task.EndDurationDays)) r.EndDays = task.EndDurationDays;

    r.ResultsFile = QDir::toNativeSeparators(s.Files.SelfRezFileName);
    // The identity the operator gave the test (kept beside the results file), empty when none.
    if (const TestIdentity* identity = CurrentTestIdentity()) {
        r.ObjectName = identity->Object;
        r.Note = identity->Note;
        if (identity->Criterion.IsSet()) {
            const CriterionDecision& d = CriterionDecisionNow();
            r.Criterion = CriterionKey(identity->Criterion.Type);
            r.CriterionText = CriterionText(identity->Criterion);
            r.Decision = CriterionVerdictKey(d.Verdict);
            if (std::isfinite(d.DecidedDays)) r.DecidedDays = d.DecidedDays;
            if (!d.Decided() && std::isfinite(d.EarliestDays)) r.EarliestDecisionDays = d.EarliestDays;
        }
    }

    const std::vector<Reading>& readings = ListReadings().Readings;
    r.Readings = qint64(readings.size());
    r.ReadingsThisRun = p.ReadingsThisRun;
    const auto stateReading = [this](const Reading& reading) {
        return StateReading{reading.Days, reading.Volts,
                            ReadingCalendarTime(reading.Days).value_or(QDateTime())};
    };
    if (!readings.empty()) {
        r.First = stateReading(readings.front());
        r.Last = stateReading(readings.back());
    }
    if (up) r.RecordsWaiting = s.Telemetry.EeRecCount;
    r.WaitReason = WaitReasonWord(s.Link.RecordWaitReason);

    // The last state of a closing station says what its panel said, not what it said up to a minute ago.
    UpdatePublishedProjection(readings, testPanel_->ReadingsRevision, r.EndVolts, closing);
    if (p.Projected) {
        const Projection& projection = *p.Projected;
        r.Verdict = VerdictWord(projection);
        const bool interval = projection.Result == Projection::Outcome::Projected ||
                              projection.Result == Projection::Outcome::MayNotBeReached;
        if (interval || projection.Result == Projection::Outcome::AlreadyReached) {
            if (std::isfinite(projection.Days)) r.ProjectedDays = projection.Days;
            if (r.ProjectedDays)
                r.ProjectedCalendar = ForecastCalendarTime(*r.ProjectedDays).value_or(QDateTime());
        }
        if (interval) {
            r.LowDays = projection.LowDays;
            if (std::isfinite(projection.HighDays)) r.HighDays = projection.HighDays;
        }
        if (projection.Result == Projection::Outcome::NotReached && projection.BeyondHorizon &&
            std::isfinite(projection.HorizonDays)) {
            r.HorizonDays = projection.HorizonDays;
            r.HorizonCalendar = ForecastCalendarTime(projection.HorizonDays).value_or(QDateTime());
        }
        r.ProjectedAt = p.ProjectedAt;
    }
    PublishTestEnd(closing, r);
    r.Written = now;
    return r;
}

void TMF::PublishTestEnd(bool closing, StationStateRecord& r) {
    // The panel's summary where it is of the readings and the task as they are now (it follows them
    // within a second or so); at the close one made now, so that the last state says what the panel said.
    const TestPanelState& p = *testPanel_;
    TestPanelState::SummaryInputs now;
    now.Readings = qsizetype(p.Readings.Readings.size());
    now.Unreadable = p.Readings.UnreadableLines;
    now.Revision = p.ReadingsRevision;
    now.Task = InstrumentTaskNow();
    std::optional<TestSummary> made;
    const TestSummary* summary = p.Summary && p.SummaryOf == now ? &*p.Summary : nullptr;
    if (!summary && closing) summary = &made.emplace(SummarizeTest(p.Readings, now.Task));
    if (!summary || !summary->EndedDays) return;
    switch (summary->Reason) {
    case FinishReason::EndVoltage:
        r.EndedBy = QStringLiteral("voltage");
        break;
    case FinishReason::EndTime:
        r.EndedBy = QStringLiteral("time");
        break;
    case FinishReason::Stopped:
        r.EndedBy = QStringLiteral("stopped");
        break;
    case FinishReason::Unknown:
        return;
    }
    r.EndedDays = *summary->EndedDays;
    r.EndedCalendar = ReadingCalendarTime(*summary->EndedDays).value_or(QDateTime());
}
