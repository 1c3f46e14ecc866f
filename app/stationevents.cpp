#include "app/stationevents.h"

#include "link/devicestate.h"
#include "link/instrumenttime.h"
#include "platform/numtext.h"

#include <cmath>

namespace {

// The first reading's time comes back from its results line, rounded to 10^-8 days (under a
// millisecond).
constexpr std::int64_t ElapsedToleranceTicks = 16;

bool Running(int mode) {
    return mode == 2 || mode == 3;
}

QString ModeName(int mode) {
    static const char16_t* const names[] = {u"ИНИЦИАЛИЗАЦИЯ", u"ПРОСТОЙ",      u"В РАБОТЕ",
                                            u"ИЗМЕРЕНИЕ",     u"РУЧНОЙ РЕЖИМ", u"ТЕСТ ЗАВЕРШЕН"};
    if (mode >= 0 && mode < 6) return QString::fromUtf16(names[mode]);
    return QString::number(mode);
}

QString VoltsText(std::uint16_t adc) {
    return FormatFixed(AdcToVolts(adc), 10, 3) + QStringLiteral(" В");
}

QString DaysText(std::int64_t ticks) {
    return FormatFixed(TicksToDays(ticks), 15, 8);
}

} // namespace

QString ElapsedClockText(double seconds) {
    const auto total = static_cast<std::int64_t>(std::floor(std::max(0.0, seconds)));
    const std::int64_t days = total / SecondsPerDay;
    const std::int64_t rest = total % SecondsPerDay;
    const QString clock = QStringLiteral("%1:%2:%3")
                              .arg(rest / 3600, 2, 10, QLatin1Char('0'))
                              .arg(rest / 60 % 60, 2, 10, QLatin1Char('0'))
                              .arg(rest % 60, 2, 10, QLatin1Char('0'));
    return days > 0 ? QStringLiteral("%1 сут %2").arg(days).arg(clock) : clock;
}

StationEvents::StationEvents(StationEventHooks hooks) : hooks_(std::move(hooks)) {}

QString StationEvents::FinishReason(std::uint16_t lastReading, std::int64_t elapsedTicks, bool elapsedKnown) {
    const DeviceState& s = DevState;
    // The instrument ends a test at the first reading at or below the end voltage, or with a last
    // reading at the end time.
    if (lastReading <= s.Telemetry.UEndDev)
        return QStringLiteral("напряжение %1 достигло заданного напряжения окончания %2")
            .arg(VoltsText(lastReading), VoltsText(s.Telemetry.UEndDev));
    if (elapsedKnown && elapsedTicks + ElapsedToleranceTicks >= s.Telemetry.TEndDev)
        return QStringLiteral("истекло заданное время окончания %1")
            .arg(ElapsedClockText(TicksToSeconds(s.Telemetry.TEndDev)));
    return {};
}

void StationEvents::Observe() {
    const DeviceState& s = DevState;
    if (s.Link.LinkAlive && !linkUp_) LinkCameUp();
    // A frame just came (the count of silent ticks is 0 only then) from another instrument than the one
    // the link came up with: the operator switched the address within the watchdog's time.
    if (s.Link.LinkAlive && linkUp_ && s.Link.SilenceCount == 0 && hooks_.Address &&
        hooks_.Address() != address_)
        InstrumentSwitched();
    if (s.Link.LinkAlive) {
        ObserveMode();
        ObserveRecordWait();
        // An upload ends once the instrument holds nothing more. While a test runs, its readings come
        // one at a time as they are measured; they count as one upload until the test ends, unless a
        // backlog (after a link loss, say) was taken meanwhile.
        if (upload_ && s.Telemetry.EeRecCount == 0 &&
            (!Running(s.Telemetry.DevMode) || upload_->MostHeld > 1))
            CloseUpload({});
        if (finishPending_ && (s.Telemetry.EeRecCount == 0 || s.Telemetry.DevMode != 5)) ReportFinish();
    }
    if (!s.Link.LinkAlive && linkUp_) LinkWentDown();
    if (!linkUp_) WatchDowntime();
}

void StationEvents::LinkCameUp() {
    const DeviceState& s = DevState;
    linkUp_ = true;
    address_ = hooks_.Address ? hooks_.Address() : QString();
    const QString state = QStringLiteral("режим «%1», показаний в памяти прибора: %2")
                              .arg(ModeName(s.Telemetry.DevMode))
                              .arg(s.Telemetry.EeRecCount);
    if (everUp_ && hooks_.NowMs)
        hooks_.Journal(
            QStringLiteral("Связь с прибором %1 восстановлена после %2 без связи: %3")
                .arg(address_, ElapsedClockText(double(hooks_.NowMs() - downSinceMs_) / 1000.0), state));
    else
        hooks_.Journal(QStringLiteral("Связь с прибором %1 установлена: %2").arg(address_, state));
    everUp_ = true;
    downNoticeGiven_ = false;
    // The instrument's mode before the first frame of this run is not known: what it reports now is
    // where the test events start from.
    if (lastMode_ < 0) lastMode_ = s.Telemetry.DevMode;
}

void StationEvents::InstrumentSwitched() {
    LinkWentDown();
    // The new instrument's link comes up, it is not the old one's coming back; its mode is where its
    // test events start from.
    everUp_ = false;
    lastMode_ = -1;
    LinkCameUp();
}

void StationEvents::LinkWentDown() {
    linkUp_ = false;
    downSinceMs_ = hooks_.NowMs ? hooks_.NowMs() : 0;
    hooks_.Journal(QStringLiteral("Связь с прибором %1 потеряна").arg(address_));
    if (upload_)
        CloseUpload(QStringLiteral("прерван потерей связи, в приборе осталось показаний: %1")
                        .arg(DevState.Telemetry.EeRecCount));
    if (finishPending_) ReportFinish();
}

void StationEvents::WatchDowntime() {
    if (!everUp_ || downNoticeGiven_ || !hooks_.NowMs) return;
    const qint64 down = hooks_.NowMs() - downSinceMs_;
    if (down < LinkDownNoticeMs) return;
    downNoticeGiven_ = true;
    const QString text = QStringLiteral("Связи с прибором %1 нет уже %2")
                             .arg(address_, ElapsedClockText(double(down) / 1000.0));
    hooks_.Journal(text);
    if (hooks_.Notify) hooks_.Notify(QStringLiteral("Саморазряд: нет связи с прибором"), text);
}

void StationEvents::ObserveMode() {
    const DeviceState& s = DevState;
    const int mode = s.Telemetry.DevMode;
    if (mode == lastMode_) return;
    const bool wasRunning = Running(lastMode_);
    lastMode_ = mode;
    if (!wasRunning && Running(mode)) {
        // A reading of an earlier test says nothing of this one; the test's first reading may have been
        // stored before a live frame showed it running, and stays.
        const std::optional<std::int64_t> first =
            hooks_.FirstReadingTicks ? hooks_.FirstReadingTicks() : std::nullopt;
        if (!first || !lastReading_ || lastReading_->Ticks < *first) lastReading_.reset();
        finishPending_ = false;
        hooks_.Journal(
            QStringLiteral("Прибор %1 начал испытание: напряжение окончания %2, время окончания %3")
                .arg(address_, VoltsText(s.Telemetry.UEndDev),
                     ElapsedClockText(TicksToSeconds(s.Telemetry.TEndDev))) +
            TestName());
    } else if (wasRunning && mode == 5) {
        // Its last readings may still be on their way: the line waits for them.
        finishPending_ = true;
    } else if (wasRunning && !Running(mode)) {
        hooks_.Journal(QStringLiteral("Испытание на приборе %1 прекращено, прибор в режиме «%2»")
                           .arg(address_, ModeName(mode)) +
                       TestName());
    }
}

void StationEvents::ReportFinish() {
    finishPending_ = false;
    QString reason;
    if (lastReading_) {
        const std::optional<std::int64_t> first =
            hooks_.FirstReadingTicks ? hooks_.FirstReadingTicks() : std::nullopt;
        reason = FinishReason(lastReading_->Adc, first ? lastReading_->Ticks - *first : 0, first.has_value());
    }
    if (reason.isEmpty()) reason = QStringLiteral("причину по данным прибора установить нельзя");
    hooks_.Journal(QStringLiteral("Испытание завершено прибором %1: %2").arg(address_, reason) + TestName());
    if (hooks_.Notify)
        hooks_.Notify(QStringLiteral("Саморазряд: испытание завершено"),
                      QStringLiteral("Прибор %1%3: %2.").arg(address_, reason, TestName()));
}

void StationEvents::ObserveRecordWait() {
    const auto wait = static_cast<std::uint8_t>(DevState.Link.RecordWaitReason);
    if (wait == lastWait_) return;
    lastWait_ = wait;
    switch (DevState.Link.RecordWaitReason) {
    case RecordWait::NoFile:
        hooks_.Journal(QStringLiteral("Показания ждут в приборе: файл результатов не выбран"));
        break;
    case RecordWait::SaveFailed:
        hooks_.Journal(QStringLiteral("Файл результатов «%1» не удалось сохранить: показания ждут в приборе")
                           .arg(DevState.Files.SelfRezFileName));
        break;
    case RecordWait::FileBusy:
        hooks_.Journal(QStringLiteral("Файл результатов «%1» ведёт другая станция: показания ждут в приборе")
                           .arg(DevState.Files.SelfRezFileName));
        break;
    case RecordWait::None:
        hooks_.Journal(storedSinceWait_ ? QStringLiteral("Показания снова записываются в файл результатов")
                                        : QStringLiteral("Показаний, ждущих записи, в приборе больше нет"));
        break;
    }
    storedSinceWait_ = false;
}

void StationEvents::RecordStored(std::uint16_t index, std::int64_t ticks, std::uint16_t reading) {
    if (!upload_) upload_ = Upload{0, index, index, ticks, ticks, reading, 0};
    Upload& u = *upload_;
    ++u.Count;
    u.LastIndex = index;
    u.LastTicks = ticks;
    u.LastReading = reading;
    u.MostHeld = std::max(u.MostHeld, DevState.Telemetry.EeRecCount);
    lastReading_ = Reading{ticks, reading};
    storedSinceWait_ = true;
}

void StationEvents::CloseUpload(const QString& ending) {
    const Upload u = *upload_;
    upload_.reset();
    QString text = QStringLiteral("Принято показаний: %1 (записи № %2–%3, время прибора %4–%5 сут.)")
                       .arg(u.Count)
                       .arg(u.FirstIndex)
                       .arg(u.LastIndex)
                       .arg(DaysText(u.FirstTicks), DaysText(u.LastTicks));
    if (!ending.isEmpty()) text += QStringLiteral("; приём ") + ending;
    hooks_.Journal(text);
}

void StationEvents::StationEnding() {
    if (upload_) CloseUpload(QStringLiteral("прерван закрытием станции"));
    if (finishPending_) ReportFinish();
}
