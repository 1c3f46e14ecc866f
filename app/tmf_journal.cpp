/*
 * Turns what happens at the station into lines of an event journal and shows that journal in a
 * window. Text reaches the file through AddJournalLine, either straight from the Journal...
 * methods or from StationEvents, which gets its surroundings only through the hooks set in
 * InitJournal. ObserveStationEvents and JournalRecordStored pass the link's activity on to
 * StationEvents. InitJournal has to run first, as until then the entry points do nothing;
 * JournalStationEnding closes the journal, and later lines are dropped.
 */
#include "app/journal_state.h"
#include "app/link_state.h"
#include "app/tmf.h"
#include "ui_tmf.h"

#include "kvr7_version.h"
#include "link/devicestate.h"
#include "link/instrumenttime.h"
#include "platform/clientsocket.h"
#include "platform/desktopnotice.h"
#include "platform/journalview.h"
#include "platform/linelistview.h"
#include "platform/numtext.h"
#include "platform/windowplacement.h"
#include "results/resultsfile.h"
#include "results/testidentity.h"

#include <QDir>
#include <QScreen>

#include <cmath>

namespace {

// The results list's first reading, as the results line gives its time.
std::optional<std::int64_t> FirstReadingTicks(const LineListView& list) {
    if (list.Count() < 2 || list.Line(0) != ResultsHeader) return std::nullopt;
    const QString line = list.Line(1);
    const std::optional<double> days = ParseFloat(QStringView(line).left(line.indexOf(QLatin1Char(' '))));
    if (!days || !std::isfinite(*days)) return std::nullopt;
    return DaysToTicks(*days);
}

// The header is not a reading: 10 lines count as 9 with it and as 10 without it.
qsizetype ReadingsInList(const LineListView& list) {
    return list.Count() > 0 && list.Line(0) == ResultsHeader ? list.Count() - 1 : list.Count();
}

} // namespace

void TMF::InitJournal() {
    journal_ = std::make_unique<JournalState>();
    journal_->Clock.start();
    // Beside Settings.bin: the folder the station was started in.
    journal_->Journal = std::make_unique<EventJournal>(QDir::currentPath());
    SetDesktopNoticeWindow(this);
    StationEventHooks hooks;
    hooks.Journal = [this](const QString& text) { AddJournalLine(text); };
    hooks.Notify = [](const QString& title, const QString& text) { ShowDesktopNotice(title, text); };
    hooks.Address = [this] { return ClientSocket->Address(); };
    hooks.NowMs = [this] { return journal_->Clock.elapsed(); };
    hooks.FirstReadingTicks = [this] { return FirstReadingTicks(*ui->MemoSelfRez); };
    hooks.TestName = [this] { return TestNameForJournal(); };
    // Built after the journal file object, because its Journal hook ends in AddJournalLine, which
    // uses that object unchecked.
    journal_->Events = std::make_unique<StationEvents>(std::move(hooks));
    AddJournalLine(QStringLiteral("Станция запущена, версия %1, рабочая папка %2")
                       .arg(QStringLiteral(KVR7_VERSION), QDir::toNativeSeparators(QDir::currentPath())));
}

// Empty without an identity, so callers can append the result to a message unconditionally.
QString TMF::TestNameForJournal() const {
    const TestIdentity* identity = CurrentTestIdentity();
    return identity ? TestIdentityJournalText(*identity) : QString();
}

void TMF::AddJournalLine(const QString& text) {
    if (journal_ && !journal_->Ended) journal_->Journal->Add(text);
}

void TMF::ObserveStationEvents() {
    if (journal_) journal_->Events->Observe();
}

void TMF::JournalRecordStored(std::uint16_t index, std::int64_t ticks, std::uint16_t reading) {
    if (journal_) journal_->Events->RecordStored(index, ticks, reading);
}

void TMF::JournalResultsFileLoaded() {
    if (DevState.Files.SelfRezFileName.isEmpty()) return;
    AddJournalLine(QStringLiteral("Файл результатов «%1», показаний в списке: %2")
                       .arg(QDir::toNativeSeparators(DevState.Files.SelfRezFileName))
                       .arg(ReadingsInList(*ui->MemoSelfRez)));
}

// ButtonSTARTClick calls this after keeping the identity, so the name is that of the test being
// started. One arg() call fills all seven places at once, so a percent sign in a file name or an
// entered value is not taken for a placeholder.
void TMF::JournalTestStartRequested() {
    AddJournalLine(
        QStringLiteral("Оператор начинает испытание на приборе %1: диапазон %2, напряжение окончания "
                       "%3 В, время окончания %4 %5, файл результатов «%6»%7")
            .arg(ClientSocket->Address(), ui->ComboBoxURange->currentText(), ui->EditDCHSelfEndU->text(),
                 ui->EditDCHSelfEndT->text(), ui->ComboBoxDCHSelfEndT->currentText(),
                 QDir::toNativeSeparators(DevState.Files.SelfRezFileName), TestNameForJournal()));
}

// An empty name now is journalled only if there was one before; empty both times leaves no line.
void TMF::JournalResultsFileChoice(const QString& before) {
    const QString& now = DevState.Files.SelfRezFileName;
    if (!now.isEmpty())
        AddJournalLine(QStringLiteral("Выбран файл результатов «%1»").arg(QDir::toNativeSeparators(now)));
    else if (!before.isEmpty())
        AddJournalLine(QStringLiteral("Выбор файла результатов отменён: файл не выбран"));
}

void TMF::JournalSettingsSave(const QString& failure) {
    // Only a change of outcome is journalled: from a working state, the results fail, fail,
    // success, success give two lines, one at the first failure and one at the first success.
    if (!journal_ || journal_->SettingsSaveFailing == !failure.isEmpty()) return;
    journal_->SettingsSaveFailing = !failure.isEmpty();
    AddJournalLine(failure.isEmpty() ? QStringLiteral("Настройки снова сохраняются в Settings.bin")
                                     : QStringLiteral("Настройки не сохранены: %1").arg(failure.trimmed()));
}

void TMF::JournalSettingsKeptAside(const QString& keptPath) {
    AddJournalLine(
        QStringLiteral("Файл настроек не читается; он сохранён под именем «%1», настройки записаны "
                       "заново")
            .arg(QDir::toNativeSeparators(keptPath)));
}

void TMF::JournalStationEnding() {
    if (!journal_) return;
    // Comes before Ended is set, since lines that the events add through their hook would be
    // dropped after it.
    journal_->Events->StationEnding();
    AddJournalLine(QStringLiteral("Станция закрыта"));
    journal_->Ended = true;
    journal_->Journal->Flush();
}

void TMF::ShowJournal() {
    if (!journal_) return;
    if (!journal_->View) {
        journal_->View =
            new JournalView(this, journal_->Journal->FilePath(), [this] { journal_->Journal->Flush(); });
        journal_->View->setAttribute(Qt::WA_DeleteOnClose);
        if (const QScreen* screen = this->screen()) {
            const QRect frame = frameGeometry();
            // The view has not been shown yet, so its frame is estimated from this window's: a
            // frame of 816x639 around 800x600 adds 16x39 to the view's size.
            const QSize size = journal_->View->size() + (frame.size() - this->size());
            journal_->View->move(PlaceBeside(frame, size, screen->availableGeometry()));
        }
    } else {
        journal_->View->Refresh();
    }
    journal_->View->show();
    journal_->View->raise();
    journal_->View->activateWindow();
}
