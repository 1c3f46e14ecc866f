/*
 * Turns a station's successive rows into desktop notices by comparing four conditions with what
 * was held at the row before. A notice goes out when a condition passes from not held to held; the
 * flags and episodes kept per folder then follow the row. Restore seeds them from an earlier run
 * and must precede the folder's first Observe, while HeldOf hands them out for saving.
 */
#include "lab/notices.h"

namespace {

// The order is that of the arrays in Observe. HeldOf writes these names and Restore looks them up,
// so a renamed one is not found in older saved data.
const char16_t* const ConditionNames[] = {u"finished", u"link_down", u"waiting", u"silent"};

} // namespace

void EpisodeNotices::Observe(const QString& folder, const StationRowView& row) {
    // A row made before the station's state was read knows nothing of its conditions.
    if (row.Unread) return;
    Held& held = held_[folder];
    const std::array<bool, Conditions> now{row.Finished, row.LinkDownLong, row.ReadingsWaiting, row.Silent};
    const std::array<QString, Conditions> episode{row.FinishedEpisode, row.LinkDownEpisode,
                                                  row.WaitingEpisode, row.SilentEpisode};
    const std::array<QString, Conditions> titles{
        QStringLiteral("KvR7: испытание завершено"), QStringLiteral("KvR7: нет связи с прибором"),
        QStringLiteral("KvR7: показания ждут"), QStringLiteral("KvR7: станция молчит")};
    const std::array<QString, Conditions> texts{
        QStringLiteral("испытание на приборе %1 завершено").arg(row.Instrument),
        QStringLiteral("нет связи с прибором %1 (%2)").arg(row.Instrument, row.Link),
        QStringLiteral("в приборе %1 ждут показания (%2)").arg(row.Instrument, row.Waiting), row.Sign};
    for (int k = 0; k < Conditions; ++k) {
        const auto c = std::size_t(k);
        // Across a restart only the same episode counts as told: the condition may have ended and come
        // again while the overview was closed.
        if (held.Restored && held.On[c] && held.Episode[c] != episode[c]) held.On[c] = false;
        if (now[c] && !held.On[c] && notify_) notify_(titles[c], row.Name + QStringLiteral(": ") + texts[c]);
        held.On[c] = now[c];
        // Within a run, a new episode of a condition that never stopped holding is stored without
        // a notice.
        held.Episode[c] = now[c] ? episode[c] : QString();
    }
    // Episodes are compared just at the first row read: a restored "A" met by "A" stays quiet, met
    // by "B" it is told.
    held.Restored = false;
}

QHash<QString, QString> EpisodeNotices::HeldOf(const QString& folder) const {
    QHash<QString, QString> held;
    const auto it = held_.find(folder);
    if (it == held_.end()) return held;
    for (int k = 0; k < Conditions; ++k)
        if (it->On[std::size_t(k)])
            held.insert(QString::fromUtf16(ConditionNames[k]), it->Episode[std::size_t(k)]);
    return held;
}

void EpisodeNotices::Restore(const QString& folder, const QHash<QString, QString>& held) {
    Held restored;
    restored.Restored = true;
    for (int k = 0; k < Conditions; ++k) {
        const auto it = held.find(QString::fromUtf16(ConditionNames[k]));
        if (it == held.end()) continue;
        restored.On[std::size_t(k)] = true;
        restored.Episode[std::size_t(k)] = *it;
    }
    held_.insert(folder, restored);
}
