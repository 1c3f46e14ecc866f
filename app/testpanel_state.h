#pragma once

#include "analysis/criterion.h"
#include "analysis/readings.h"
#include "analysis/summary.h"
#include "results/testidentity.h"
#include "ui/testpanel.h"

#include <QElapsedTimer>

#include <cstdint>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

// The running test at a glance and the test's identity, on the control tab.
struct TestPanelState {
    TestPanelLabels Labels;
    QLineEdit* ObjectEdit = nullptr;
    QLineEdit* NoteEdit = nullptr;
    // The acceptance criterion, entered with the identity: its kind, its number and unit, the day it
    // is judged at, and whether the station ends the test once it is decided.
    QComboBox* CriterionKind = nullptr;
    QLineEdit* CriterionValue = nullptr;
    QLabel* CriterionUnit = nullptr;
    QLineEdit* CriterionDays = nullptr;
    QCheckBox* CriterionStop = nullptr;

    // The list's readings, kept up with the lines the records add: a line is parsed once.
    ReadingList Readings;
    std::uint64_t ReadingsRevision = 0;
    qsizetype ReadingsLines = -1;

    // The summary behind the rate and the projection. It reads every reading (tens of milliseconds at
    // 10^5), so it is taken again only when what it depends on has changed, once that has stood still
    // for SummaryQuietMs, and while it keeps changing (a fast upload) once it has been pending for
    // SummaryLatestMs or for SummaryCostFactor times what the last one cost, whichever is longer: the
    // figures keep within a second or two of the list, and a long list spends at most a twentieth of the
    // time on them. Nothing is taken while nothing changes.
    static constexpr qint64 SummaryQuietMs = 1000;
    static constexpr qint64 SummaryLatestMs = 1000;
    static constexpr qint64 SummaryCostFactor = 20;
    qint64 SummaryCostMs = 0;
    struct SummaryInputs {
        qsizetype Readings = -1;
        qsizetype Unreadable = 0;
        std::uint64_t Revision = 0;
        InstrumentTask Task;
        bool operator==(const SummaryInputs& o) const {
            const auto same = [](double a, double b) { return a == b || (a != a && b != b); };
            return Readings == o.Readings && Unreadable == o.Unreadable && Revision == o.Revision &&
                   Task.Known == o.Task.Known && same(Task.EndVolts, o.Task.EndVolts) &&
                   same(Task.EndDurationDays, o.Task.EndDurationDays) && Task.Mode == o.Task.Mode;
        }
    };
    std::optional<TestSummary> Summary;
    SummaryInputs SummaryOf;
    SummaryInputs Pending;
    QElapsedTimer PendingSince;
    QElapsedTimer PendingFirst;
    // Summaries taken, for the window's tests.
    std::uint64_t SummariesTaken = 0;

    // The identity of the test whose readings the list holds: read from beside the results file at
    // start-up, given at a start; none after another file is chosen.
    std::optional<TestIdentity> Identity;
    // The identity's file could not be written at the start: tried again every IdentityRetryMs until it
    // is, so a restart does not lose what the operator gave. The failure is told once.
    static constexpr qint64 IdentityRetryMs = 10000;
    QString IdentityUnwrittenFor;
    QElapsedTimer IdentitySinceFailure;

    // The running decision of the identity's criterion over the list's readings; the earliest day it
    // could be decided is found anew at each look (a projection or two a look ahead).
    CriterionTracker Criterion;
    CriterionDecision Decision;
    int EarliestAtLooks = -1;
    std::size_t EarliestAtReadings = 0;
    // The tracker has been asked undecided in this run: a decision from now on is news, told once.
    bool CriterionWasOpen = false;
    // Notices of a decision given, for the window's tests.
    int CriterionNotices = 0;
};
