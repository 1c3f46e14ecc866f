/*
 * Keeps the rows of the watched stations and feeds them from the reader's results. AddFolder puts
 * in a placeholder row and asks for a listing; Listed turns that into station rows; Tick, every
 * 250 ms, asks for listings that are due and for looks; Looked and StartedHanging write what came
 * back into the rows and tell which changed. index_ maps a folder to its position in rows_, so
 * rows added or removed call for Reindex before RowsReset goes out. Ages run on LabClockMs, whose
 * zero means nothing to another run, so Seen and AgeAtFirstSightMs carry them over through
 * calendar time.
 */
#include "lab/labmonitor.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <tuple>

LabMonitor::LabMonitor(QObject* parent) : QObject(parent) {
    poll_.setInterval(250);
    connect(&poll_, &QTimer::timeout, this, &LabMonitor::Tick);
    connect(&reader_, &FolderReader::Looked, this, &LabMonitor::Looked);
    connect(&reader_, &FolderReader::Listed, this, &LabMonitor::Listed);
    connect(&reader_, &FolderReader::StartedHanging, this, &LabMonitor::StartedHanging);
}

// The cleaned absolute path is the key from here on, so C:/lab/ and C:/lab/x/.. count as one
// folder. RemoveFolder needs that same form.
bool LabMonitor::AddFolder(const QString& folder) {
    const QString path = QDir::cleanPath(QDir(folder).absolutePath());
    if (folders_.contains(path)) return false;
    folders_ << path;
    Row placeholder;
    placeholder.AddedFolder = path;
    placeholder.IsStation = false;
    placeholder.Station.Folder = path;
    placeholder.Station.FolderName = QFileInfo(path).fileName();
    rows_.push_back(placeholder);
    Reindex();
    emit RowsReset();
    reader_.List(path);
    listedMs_.insert(path, LabClockMs());
    if (!poll_.isActive()) poll_.start();
    return true;
}

void LabMonitor::RemoveFolder(const QString& folder) {
    if (!folders_.removeOne(folder)) return;
    // Takes the stations found under the folder as well as its placeholder. A look still running
    // for one of them ends in Looked, which finds no index and drops it.
    std::erase_if(rows_, [&folder](const Row& row) { return row.AddedFolder == folder; });
    listedMs_.remove(folder);
    Reindex();
    emit RowsReset();
}

void LabMonitor::Reindex() {
    index_.clear();
    for (int k = 0; k < int(rows_.size()); ++k)
        index_.insert(rows_[std::size_t(k)].Station.Folder, k);
}

StationRowView LabMonitor::Present(int row, qint64 nowMs) const {
    const Row& r = rows_[std::size_t(row)];
    StationRowView view = PresentStation(r.Station, nowMs);
    if (!r.IsStation && r.Station.HangingSinceMs == 0) {
        // An added folder with no station in it (yet): the listing tells why.
        view.Sign = !r.Listed               ? QStringLiteral("чтение...")
                    : r.ListError.isEmpty() ? QStringLiteral("станций в папке не найдено")
                                            : r.ListError;
        view.Level = r.ListError.isEmpty() ? Attention::None : Attention::Act;
    }
    return view;
}

void LabMonitor::Tick() {
    const qint64 now = LabClockMs();
    for (const QString& folder : std::as_const(folders_))
        if (now - listedMs_.value(folder) >= listMs_ && !reader_.Busy(folder)) {
            reader_.List(folder);
            listedMs_.insert(folder, now);
        }
    QList<FolderReader::Job> jobs;
    for (const Row& row : rows_) {
        if (!row.IsStation || reader_.Busy(row.Station.Folder)) continue;
        const WatchedStation& s = row.Station;
        // Another machine's process id would be looked for among this one's processes.
        const qint64 pid = s.State && !s.State->Closed && !s.OtherComputer ? s.State->Pid : 0;
        // Only the last look's time counts for Alone, so one quick look brings a slow folder back
        // into the shared batches.
        jobs << FolderReader::Job{s.Folder, s.Stamp, pid, s.Looked && s.LastLookTookMs >= SlowLookMs};
    }
    reader_.Look(jobs);
}

// Appends without touching index_, whose entries stay right because push_back moves no row; the
// caller must Reindex afterwards.
void LabMonitor::AddStationRow(const QString& addedFolder, const QString& folder) {
    if (index_.contains(folder) && rows_[std::size_t(index_.value(folder))].IsStation) return;
    // The added folder's own row stands for the station when the folder is one.
    if (index_.contains(folder)) {
        rows_[std::size_t(index_.value(folder))].IsStation = true;
        return;
    }
    Row row;
    row.AddedFolder = addedFolder;
    row.Station.Folder = folder;
    row.Station.FolderName = QFileInfo(folder).fileName();
    rows_.push_back(row);
}

// A listing only adds stations: one that is no longer in it keeps its row, and its looks tell what
// became of it.
void LabMonitor::Listed(const QString& folder, const FolderListing& listing, qint64 /*tookMs*/) {
    if (!folders_.contains(folder)) return;
    const std::size_t before = rows_.size();
    const int own = index_.value(folder, -1);
    if (own >= 0) {
        Row& row = rows_[std::size_t(own)];
        row.Listed = true;
        row.ListError = listing.Error;
        row.Station.HangingSinceMs = 0;
    }
    if (listing.IsStation) AddStationRow(folder, folder);
    for (const QString& name : listing.Stations)
        AddStationRow(folder, QDir(folder).filePath(name));
    // The added folder's own row goes once stations are found in it, unless it is one itself.
    const bool found = std::any_of(rows_.begin(), rows_.end(), [&folder](const Row& row) {
        return row.AddedFolder == folder && row.IsStation && row.Station.Folder != folder;
    });
    const std::size_t count = rows_.size();
    if (found && own >= 0 && !rows_[std::size_t(own)].IsStation) rows_.erase(rows_.begin() + own);
    // Both counts are needed: a lone placeholder with one station found goes from 1 row to 2 and,
    // after the erase, back to 1, so the final size alone would look unchanged.
    if (rows_.size() != before || count != before) {
        Reindex();
        emit RowsReset();
        Tick();
    } else if (own >= 0) {
        emit RowsUpdated({own});
    }
}

void LabMonitor::Looked(const QList<FolderReader::Result>& results) {
    QList<int> updated;
    const qint64 now = LabClockMs();
    for (const FolderReader::Result& result : results) {
        const int k = index_.value(result.Folder, -1);
        if (k < 0) continue;
        WatchedStation& s = rows_[std::size_t(k)].Station;
        // A look given up for hanging may return after later ones: the newest counts.
        if (s.Looked && result.StartedMs < s.LastLookStartedMs) continue;
        const FolderLook& look = result.Look;
        // What the row shows of the look itself, before: a look that found the file as it was changes
        // nothing shown (the ages move on with the once-a-second refresh).
        const auto shown = [](const WatchedStation& w) {
            // The tuple copies the values, so before keeps the old ones while s is written over
            // below.
            return std::tuple(w.Looked, w.LastLook, w.LookError, w.ProcessGone, w.HangingSinceMs > 0,
                              w.LastLookTookMs >= SlowLookMs);
        };
        const auto before = shown(s);
        s.Looked = true;
        s.LastLook = look.What;
        s.LookError = look.Error;
        s.LastLookStartedMs = result.StartedMs;
        s.LastLookMs = now;
        s.LastLookTookMs = result.TookMs;
        s.HangingSinceMs = 0;
        s.ProcessGone = look.ProcessGone;
        if (look.What == FolderLook::Kind::State) {
            const StationStateRecord& r = look.Record;
            // The comparison has to come before s.State = r, which would hide the change. With now
            // at 500000 and an age of 90000 at first sight, SequenceSeenMs is 410000. A file
            // rewritten with the same sequence, process and time leaves it alone, so the age goes
            // on.
            if (!s.State) {
                const auto remembered = remembered_.constFind(s.Folder);
                s.SequenceSeenMs =
                    now - AgeAtFirstSightMs(r, look,
                                            remembered == remembered_.cend() ? nullptr : &*remembered,
                                            QDateTime::currentMSecsSinceEpoch());
            } else if (s.State->Sequence != r.Sequence || s.State->Pid != r.Pid ||
                       s.State->Written != r.Written) {
                s.SequenceSeenMs = now;
            }
            if (r.ProjectedCalendar.isValid() && r.ProjectedCalendar != s.ProjectedFor) {
                s.ProjectedFor = r.ProjectedCalendar;
                s.ProjectedLocal = LocalMinuteText(r.ProjectedCalendar);
            }
            if (r.EndedCalendar.isValid() && r.EndedCalendar != s.EndedFor) {
                s.EndedFor = r.EndedCalendar;
                s.EndedLocal = LocalMinuteText(r.EndedCalendar);
            }
            s.State = r;
            // Set only here, since a look that found the file unchanged has not read it;
            // ProcessGone above is taken from unchanged looks too.
            s.OtherComputer = look.OtherComputer;
            s.Stamp = look.Stamp;
        } else if (look.What != FolderLook::Kind::Unchanged) {
            // Read the file again once it is back, whatever its stamp then.
            s.Stamp = StateFileStamp{};
        }
        if (look.What == FolderLook::Kind::State || shown(s) != before) updated << k;
    }
    if (!updated.isEmpty()) emit RowsUpdated(updated);
}

void LabMonitor::StartedHanging(const QString& folder) {
    const int k = index_.value(folder, -1);
    if (k < 0) return;
    // The start of the look, not the moment it was given up: begun at 10000 and told at 13100, it
    // hangs since 10000.
    rows_[std::size_t(k)].Station.HangingSinceMs = reader_.HangingSinceMs(folder);
    emit RowsUpdated({k});
}

LabMemory LabMonitor::Seen(qint64 wallNowMs) const {
    LabMemory seen;
    const qint64 now = LabClockMs();
    for (const Row& row : rows_) {
        const WatchedStation& s = row.Station;
        if (!row.IsStation || !s.State) continue;
        RememberedStation r;
        r.Pid = s.State->Pid;
        r.Sequence = s.State->Sequence;
        r.Written = s.State->Written;
        // A state first seen 90000 ms ago gets the calendar time wallNowMs - 90000. Read again by
        // a new run 60000 ms later, AgeAtFirstSightMs makes it 150000, so the silence counts on
        // through the restart.
        r.SeenMs = wallNowMs - (now - s.SequenceSeenMs);
        seen.insert(s.Folder, r);
    }
    return seen;
}

// Works out how old a state already is when this run first reads it: from the memory if that holds
// the same state, else from the file's time, else 0. The result is at least 0 on each path, so a
// clock set back cannot put the first sighting in the future.
qint64 AgeAtFirstSightMs(const StationStateRecord& state, const FolderLook& look,
                         const RememberedStation* remembered, qint64 wallNowMs) {
    // Seen before by this PC's own clock: exact, whatever the station's clock.
    if (remembered && remembered->Pid == state.Pid && remembered->Sequence == state.Sequence &&
        remembered->Written == state.Written)
        return std::max<qint64>(0, wallNowMs - remembered->SeenMs);
    if (look.FileWrittenMs <= 0) return 0;
    const qint64 age = wallNowMs - look.FileWrittenMs;
    // Written here, the file's time is this PC's clock; from another computer (or a share's server) it
    // may be minutes off, and a live station must not look silent for it.
    if (look.OtherComputer && age < OtherClockToleranceMs) return 0;
    return std::max<qint64>(0, age);
}
