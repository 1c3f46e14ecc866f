#include "lab/stationrow.h"

#include "analysis/criterion.h"
#include "platform/numtext.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <limits>

namespace {

constexpr double SecondsPerDay = 86400.0;
constexpr double Unknown = std::numeric_limits<double>::quiet_NaN();

// Seconds from the station's `from` to its time written, plus the time since the overview saw that write.
double StationSecondsSince(const StationStateRecord& s, const QDateTime& from, double sinceSeen) {
    if (!from.isValid()) return Unknown;
    return double(from.msecsTo(s.Written)) / 1000.0 + sinceSeen;
}

QString WaitingText(const StationStateRecord& s) {
    if (!s.RecordsWaiting) return QStringLiteral("?");
    QString text = QString::number(*s.RecordsWaiting);
    if (s.WaitReason == u"no_file")
        text += QStringLiteral(", нет файла");
    else if (s.WaitReason == u"save_failed")
        text += QStringLiteral(", файл не пишется");
    else if (s.WaitReason == u"file_busy")
        text += QStringLiteral(", файл занят");
    return text;
}

QString WaitSign(const StationStateRecord& s) {
    // The station's own words for it.
    if (s.WaitReason == u"no_file") return QStringLiteral("показания ждут файла");
    if (s.WaitReason == u"save_failed") return QStringLiteral("показания ждут записи");
    if (s.WaitReason == u"file_busy") return QStringLiteral("файл занят другой станцией");
    return {};
}

// Whole minutes, as MinutesSpanText shows them: the sort keys of the times that move with the clock, so that
// rows showing the same do not trade places every second and the ages' refresh moves a cell only with its
// text.
double WholeMinutes(double seconds) {
    return std::floor(std::round(std::max(0.0, seconds) * 1000.0) / 60000.0);
}

bool Running(int mode) {
    return mode == 2 || mode == 3;
}

QString EpisodeText(const QDateTime& since) {
    return since.toString(Qt::ISODateWithMs);
}

void Add(QStringList& signs, Attention& level, const QString& sign, Attention attention) {
    signs << sign;
    if (int(attention) > int(level)) level = attention;
}

void PresentWaiting(const StationStateRecord& s, bool live, StationRowView& v) {
    v.Waiting = s.LinkUp ? WaitingText(s) : QStringLiteral("?");
    if (s.RecordsWaiting) v.WaitingKey = double(*s.RecordsWaiting);
    v.ReadingsWaiting = live && s.WaitReason != u"none" && !s.WaitReason.isEmpty();
    if (v.ReadingsWaiting) v.WaitingEpisode = QStringLiteral("%1 %2").arg(s.Pid).arg(s.WaitReason);
}

// "по напряжению 17.12.2026 21:48", "по времени 17.12.2026 21:48", "прекращено после 17.12.2026 21:48"
// (a stopped test's last reading: the stop itself is not recorded); without a calendar time, how long after
// the test's first reading.
void PresentEnd(const WatchedStation& w, const StationStateRecord& s, StationRowView& v) {
    const double lengthDays = s.EndedDays && s.First ? *s.EndedDays - s.First->Days : Unknown;
    if (std::isfinite(lengthDays)) {
        v.Elapsed = MinutesSpanText(lengthDays * SecondsPerDay);
        v.ElapsedKey = WholeMinutes(lengthDays * SecondsPerDay);
    }
    const QString how = s.EndedBy == u"voltage" ? QStringLiteral("по напряжению")
                        : s.EndedBy == u"time"  ? QStringLiteral("по времени")
                                                : QStringLiteral("прекращено после");
    QString when;
    if (s.EndedCalendar.isValid())
        when = w.EndedFor == s.EndedCalendar && !w.EndedLocal.isNull() ? w.EndedLocal
                                                                       : LocalMinuteText(s.EndedCalendar);
    else if (std::isfinite(lengthDays))
        when = QStringLiteral("через %1 от начала").arg(MinutesSpanText(lengthDays * SecondsPerDay));
    v.ProjectedEnd = when.isEmpty() ? how : how + u' ' + when;
    if (s.EndedDays) v.ProjectedKey = *s.EndedDays;
}

void PresentState(const WatchedStation& w, const StationStateRecord& s, double sinceSeen, StationRowView& v) {
    v.Instrument = s.Address;
    const bool live = !s.Closed;
    // The station's clock now: its time written and the time since the overview saw it; the instrument's
    // likewise while the link is up (it runs on while the station writes nothing new).
    // NaN while not known.
    const double clockDays =
        s.ClockDays ? *s.ClockDays + (live && s.LinkUp ? sinceSeen / SecondsPerDay : 0.0) : Unknown;
    if (s.LinkUp) {
        v.Link = QStringLiteral("есть");
    } else {
        const double down = live ? StationSecondsSince(s, s.LinkSince, sinceSeen) : Unknown;
        v.Link =
            std::isfinite(down) ? QStringLiteral("НЕТ %1").arg(MinutesSpanText(down)) : QStringLiteral("НЕТ");
        v.LinkDownLong = live && std::isfinite(down) && down >= LinkDownNoticeSeconds;
    }
    // A measurement is a moment of the running test: the row does not blink with each one.
    v.Test = !s.LinkUp ? QStringLiteral("?") : s.Mode == 3 ? QStringLiteral("В РАБОТЕ") : s.ModeText;
    v.Finished = s.LinkUp && s.Mode == 5;
    if (v.Finished) v.FinishedEpisode = EpisodeText(s.ModeSince);
    if (v.LinkDownLong) v.LinkDownEpisode = EpisodeText(s.LinkSince);

    if (s.Last) {
        v.Volts = FormatFixed(s.Last->Volts, 10, 3);
        v.VoltsKey = s.Last->Volts;
        double age = StationSecondsSince(s, s.Last->Calendar, sinceSeen);
        if (!std::isfinite(age)) age = (clockDays - s.Last->Days) * SecondsPerDay;
        if (std::isfinite(age)) {
            v.Age = MinutesSpanText(std::max(0.0, age));
            v.AgeKey = WholeMinutes(age);
        }
    }
    // A test that has ended is shown as it ended: its length, and the end that came in place of a
    // projection; nothing of it moves with the clock.
    if (!s.EndedBy.isEmpty()) {
        PresentEnd(w, s, v);
        PresentWaiting(s, live, v);
        return;
    }
    const bool testing = s.LinkUp && (Running(s.Mode) || s.Mode == 5);
    if (testing && s.First) {
        const double elapsedDays =
            s.Mode == 5 && s.Last ? s.Last->Days - s.First->Days : clockDays - s.First->Days;
        if (std::isfinite(elapsedDays)) {
            v.Elapsed = MinutesSpanText(elapsedDays * SecondsPerDay);
            v.ElapsedKey = WholeMinutes(elapsedDays * SecondsPerDay);
        }
        if (Running(s.Mode) && s.EndDays && std::isfinite(clockDays)) {
            const double left = std::max(0.0, s.First->Days + *s.EndDays - clockDays);
            v.Remaining = MinutesSpanText(left * SecondsPerDay);
            v.RemainingKey = WholeMinutes(left * SecondsPerDay);
        }
    }

    if (s.Mode == 5) {
        // Finished by a station that does not tell how (an older one), or before its summary did.
        v.ProjectedEnd = QStringLiteral("завершено");
    } else if (s.Verdict == u"projected" || s.Verdict == u"may_not_be_reached") {
        QString when;
        if (s.ProjectedCalendar.isValid())
            when = w.ProjectedFor == s.ProjectedCalendar && !w.ProjectedLocal.isNull()
                       ? w.ProjectedLocal
                       : LocalMinuteText(s.ProjectedCalendar);
        else if (s.ProjectedDays && std::isfinite(clockDays))
            when = QStringLiteral("через %1")
                       .arg(MinutesSpanText(std::max(0.0, *s.ProjectedDays - clockDays) * SecondsPerDay));
        if (s.Verdict == u"may_not_be_reached")
            v.ProjectedEnd = when.isEmpty() ? QStringLiteral("может не достигнуть")
                                            : QStringLiteral("не раньше %1?").arg(when);
        else
            v.ProjectedEnd = when;
        if (s.ProjectedDays) v.ProjectedKey = *s.ProjectedDays;
    } else if (s.Verdict == u"reached") {
        v.ProjectedEnd = QStringLiteral("достигнуто");
    } else if (s.Verdict == u"not_reached") {
        // Not reached only up to the horizon the projection looked to: a test that runs past it may get
        // there.
        if (s.HorizonCalendar.isValid())
            v.ProjectedEnd = QStringLiteral("не достигнет до %1").arg(LocalMinuteText(s.HorizonCalendar));
        else if (s.HorizonDays && std::isfinite(clockDays))
            v.ProjectedEnd =
                QStringLiteral("не достигнет в ближайшие %1")
                    .arg(MinutesSpanText(std::max(0.0, *s.HorizonDays - clockDays) * SecondsPerDay));
        else
            v.ProjectedEnd = QStringLiteral("не достигнет");
    } else if (s.Verdict == u"cannot") {
        v.ProjectedEnd = QStringLiteral("нет прогноза");
    }
    PresentWaiting(s, live, v);
}

} // namespace

QString MinutesSpanText(double seconds) {
    if (!std::isfinite(seconds)) return QStringLiteral("?");
    // To the millisecond first, so that a sum of days that falls a hair short of a minute counts it.
    const auto minutes = qint64(std::floor(std::round(std::max(0.0, seconds) * 1000.0) / 60000.0));
    if (minutes < 1) return QStringLiteral("< 1 мин");
    if (minutes < 60) return QStringLiteral("%1 мин").arg(minutes);
    const qint64 hours = minutes / 60;
    if (hours < 24)
        return QStringLiteral("%1 ч %2 мин").arg(hours).arg(minutes % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1 сут %2 ч").arg(hours / 24).arg(hours % 24, 2, 10, QLatin1Char('0'));
}

QString LocalMinuteText(const QDateTime& time) {
    return time.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

StationRowView PresentStation(const WatchedStation& w, qint64 nowMs) {
    StationRowView v;
    v.Name = w.FolderName.isEmpty() ? w.Folder : w.FolderName;
    QStringList tip{QDir::toNativeSeparators(w.Folder)};
    QStringList signs;
    Attention level = Attention::None;

    const double sinceSeen = w.State ? double(nowMs - w.SequenceSeenMs) / 1000.0 : 0.0;
    if (w.State) {
        const StationStateRecord& s = *w.State;
        if (!s.ObjectName.isEmpty()) v.Name = s.ObjectName;
        if (!s.Note.isEmpty()) tip << s.Note;
        if (!s.Criterion.isEmpty())
            tip << QStringLiteral("Критерий приёмки: %1 — %2")
                       .arg(s.CriterionText,
                            CriterionVerdictText(
                                CriterionVerdictOfKey(s.Decision).value_or(CriterionVerdict::Undecided)));
        if (!s.ResultsFile.isEmpty()) tip << QStringLiteral("Файл результатов: %1").arg(s.ResultsFile);
        tip << QStringLiteral("Станция %1, процесс %2 на %3").arg(s.Version).arg(s.Pid).arg(s.Host);
        PresentState(w, s, sinceSeen, v);
    }

    // What the folder and the file say first: the rest of the row is then the last state that was read.
    if (w.HangingSinceMs > 0) {
        Add(signs, level, QStringLiteral("папка не отвечает %1 с").arg((nowMs - w.HangingSinceMs) / 1000),
            Attention::Act);
    } else if (w.Looked) {
        switch (w.LastLook) {
        case FolderLook::Kind::NoFolder:
            Add(signs, level, w.State ? QStringLiteral("папка исчезла") : QStringLiteral("папки нет"),
                Attention::Act);
            break;
        case FolderLook::Kind::NoStateFile:
            Add(signs, level, QStringLiteral("в папке нет файла состояния станции"), Attention::Act);
            break;
        case FolderLook::Kind::Unreadable:
        case FolderLook::Kind::Garbled:
            Add(signs, level, w.LookError, Attention::Act);
            break;
        case FolderLook::Kind::State:
        case FolderLook::Kind::Unchanged:
            break;
        }
        if (w.LastLookTookMs >= SlowLookMs)
            Add(signs, level,
                QStringLiteral("папка отвечает медленно: %1 с")
                    .arg(FormatFixed(double(w.LastLookTookMs) / 1000.0, 10, 1)),
                Attention::Look);
    } else if (!w.State) {
        signs << QStringLiteral("чтение...");
    }

    if (w.State) {
        const StationStateRecord& s = *w.State;
        const double silentAfter = double(SilentAfterHeartbeats * s.HeartbeatSeconds);
        if (s.Closed) {
            signs << QStringLiteral("станция закрыта");
        } else if (w.ProcessGone) {
            Add(signs, level, QStringLiteral("станция не работает"), Attention::Act);
            v.Silent = true;
        } else if (sinceSeen > silentAfter) {
            Add(signs, level, QStringLiteral("станция молчит %1").arg(MinutesSpanText(sinceSeen)),
                Attention::Act);
            v.Silent = true;
        }
        // Where a station of this computer would be told ended: another's process cannot be looked for.
        if (!s.Closed && w.OtherComputer) signs << QStringLiteral("другой компьютер");
        if (!s.Closed && !v.Silent) {
            if (!s.LinkUp) Add(signs, level, QStringLiteral("нет связи с прибором"), Attention::Act);
            if (v.ReadingsWaiting) Add(signs, level, WaitSign(s), Attention::Act);
            if (v.Finished) Add(signs, level, QStringLiteral("испытание завершено"), Attention::Look);
            // A decided criterion frees the bench: worth a look, whichever way it went.
            const std::optional<CriterionVerdict> decision = CriterionVerdictOfKey(s.Decision);
            if (!s.Criterion.isEmpty() && decision && *decision != CriterionVerdict::Undecided)
                Add(signs, level, QStringLiteral("критерий: ") + CriterionVerdictText(*decision),
                    Attention::Look);
        }
    }
    if (v.Silent) v.SilentEpisode = QStringLiteral("%1 %2").arg(w.State->Pid).arg(w.State->Sequence);
    v.Unread = !w.State;
    v.Stale = v.Silent || (w.State && w.State->Closed);
    v.Sign = signs.join(QStringLiteral("; "));
    v.Tip = tip.join(u'\n');
    v.Level = level;
    return v;
}
