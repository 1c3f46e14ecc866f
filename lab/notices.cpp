#include "lab/notices.h"

void EpisodeNotices::Observe(const QString& folder, const StationRowView& row) {
    Held& held = held_[folder];
    const auto episode = [this, &row](bool& was, bool now, const QString& title, const QString& text) {
        if (now && !was && notify_) notify_(title, row.Name + QStringLiteral(": ") + text);
        was = now;
    };
    episode(held.Finished, row.Finished, QStringLiteral("KvR7: испытание завершено"),
            QStringLiteral("испытание на приборе %1 завершено").arg(row.Instrument));
    episode(held.LinkDownLong, row.LinkDownLong, QStringLiteral("KvR7: нет связи с прибором"),
            QStringLiteral("нет связи с прибором %1 (%2)").arg(row.Instrument, row.Link));
    episode(held.ReadingsWaiting, row.ReadingsWaiting, QStringLiteral("KvR7: показания ждут"),
            QStringLiteral("в приборе %1 ждут показания (%2)").arg(row.Instrument, row.Waiting));
    episode(held.Silent, row.Silent, QStringLiteral("KvR7: станция молчит"), row.Sign);
}
