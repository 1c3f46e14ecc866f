/*
 * Turns a station's record into JSON and reads such JSON back into a record. Content builds the
 * object that both writers share; StationStateJson adds the three fields that change from write to
 * write, while StationStateContent leaves them out so that its bytes can be compared.
 * ParseStationState goes the other way: it refuses the whole input on size, syntax, format or a
 * missing write stamp, and after that takes the fields one by one, each falling back to a default.
 * Time, Number and ReadingValue pair with TimeOf, NumberOf and ReadingOf, so a key or a null rule
 * changed on one side must be changed on the other.
 */
#include "results/stationstate.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <cmath>

namespace {

// Converting to a fixed offset makes Qt append that offset to the text; a local-time value would
// be printed without one. Noon at three hours ahead of UTC ends in "T12:00:00.000+03:00". An
// invalid time becomes null, which TimeOf turns back into an invalid QDateTime.
QJsonValue Time(const QDateTime& time) {
    if (!time.isValid()) return QJsonValue::Null;
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

// JSON has no NaN or infinity, so a value that is not finite is written as null, just like an
// absent one. NumberOf reads both back as nullopt.
QJsonValue Number(const std::optional<double>& value) {
    return value && std::isfinite(*value) ? QJsonValue(*value) : QJsonValue::Null;
}

// An absent reading is null as a whole; a present one keeps its three keys even when some of their
// values are null.
QJsonValue ReadingValue(const std::optional<StateReading>& reading) {
    if (!reading) return QJsonValue::Null;
    return QJsonObject{{"days", Number(reading->Days)},
                       {"volts", Number(reading->Volts)},
                       {"datetime", Time(reading->Calendar)}};
}

// Holds what counts as the state itself. A field that changes with every write belongs in
// StationStateJson instead: placed here, it would make each StationStateContent differ from the
// one before.
QJsonObject Content(const StationStateRecord& r) {
    QJsonObject o;
    o["format"] = StationStateFormat;
    o["version"] = r.Version;
    o["process"] = QJsonObject{{"pid", r.Pid}, {"host", r.Host}, {"started", Time(r.Started)}};
    o["folder"] = r.Folder;
    o["closed"] = r.Closed;
    o["heartbeat_s"] = r.HeartbeatSeconds;
    o["instrument"] = QJsonObject{
        {"address", r.Address}, {"link", r.LinkUp ? "up" : "down"}, {"link_since", Time(r.LinkSince)},
        {"mode", r.Mode},       {"mode_text", r.ModeText},          {"mode_since", Time(r.ModeSince)}};
    o["test_state_text"] = r.TestStateText;
    o["task"] = QJsonObject{{"end_volts", Number(r.EndVolts)}, {"end_days", Number(r.EndDays)}};
    o["identity"] = QJsonObject{{"object", r.ObjectName}, {"note", r.Note}};
    // An empty key means no criterion, so the whole object is null and the other criterion fields
    // of the record are not written, whatever they hold. "ended" below follows the same rule with
    // EndedBy.
    o["criterion"] =
        r.Criterion.isEmpty()
            ? QJsonValue(QJsonValue::Null)
            : QJsonValue(QJsonObject{{"kind", r.Criterion},
                                     {"text", r.CriterionText},
                                     {"decision", r.Decision},
                                     {"decided_days", Number(r.DecidedDays)},
                                     {"earliest_decision_days", Number(r.EarliestDecisionDays)}});
    o["readings"] = QJsonObject{{"count", r.Readings},
                                {"this_run", r.ReadingsThisRun},
                                {"first", ReadingValue(r.First)},
                                {"last", ReadingValue(r.Last)}};
    // Null and 0 differ here: null says the count is not known, 0 that nothing is waiting.
    o["waiting"] =
        QJsonObject{{"records", r.RecordsWaiting ? QJsonValue(*r.RecordsWaiting) : QJsonValue::Null},
                    {"reason", r.WaitReason}};
    o["results_file"] = r.ResultsFile;
    o["projection"] = QJsonObject{{"verdict", r.Verdict},
                                  {"days", Number(r.ProjectedDays)},
                                  {"low_days", Number(r.LowDays)},
                                  {"high_days", Number(r.HighDays)},
                                  {"datetime", Time(r.ProjectedCalendar)},
                                  {"made", Time(r.ProjectedAt)},
                                  {"horizon_days", Number(r.HorizonDays)},
                                  {"horizon_datetime", Time(r.HorizonCalendar)}};
    o["ended"] = r.EndedBy.isEmpty() ? QJsonValue(QJsonValue::Null)
                                     : QJsonValue(QJsonObject{{"by", r.EndedBy},
                                                              {"days", Number(r.EndedDays)},
                                                              {"datetime", Time(r.EndedCalendar)}});
    return o;
}

QDateTime TimeOf(const QJsonValue& value) {
    if (!value.isString()) return {};
    return QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
}

std::optional<double> NumberOf(const QJsonValue& value) {
    if (!value.isDouble() || !std::isfinite(value.toDouble())) return std::nullopt;
    return value.toDouble();
}

// A value that is not an object gives an empty one, so null and a missing key both end as nullopt.
// Days and volts are both required, while the date may be missing and is then left invalid.
std::optional<StateReading> ReadingOf(const QJsonValue& value) {
    const QJsonObject o = value.toObject();
    const std::optional<double> days = NumberOf(o["days"]);
    const std::optional<double> volts = NumberOf(o["volts"]);
    if (!days || !volts) return std::nullopt;
    return StateReading{*days, *volts, TimeOf(o["datetime"])};
}

// A whole number within what the field can hold; `fallback` otherwise.
qint64 WholeOf(const QJsonValue& value, qint64 fallback) {
    // NaN as the default sends a missing or non-numeric value to the fallback through the same
    // test as a bad number. The bound lies just under 2^53 (about 9.007e15), below which a double
    // holds each whole number exactly, so the cast loses nothing. 12 passes; 12.5 and 1e16 give
    // the fallback.
    const double d = value.toDouble(std::nan(""));
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9.0e15) return fallback;
    return static_cast<qint64>(d);
}

} // namespace

QByteArray StationStateJson(const StationStateRecord& record) {
    QJsonObject o = Content(record);
    o["written"] = Time(record.Written);
    o["sequence"] = record.Sequence;
    o["instrument_clock_days"] = Number(record.ClockDays);
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

// QJsonObject keeps its keys sorted, so equal records give equal bytes whatever order Content
// fills them in.
QByteArray StationStateContent(const StationStateRecord& record) {
    return QJsonDocument(Content(record)).toJson(QJsonDocument::Compact);
}

StationStateRead ParseStationState(QByteArrayView bytes) {
    StationStateRead read;
    // The size is checked before the bytes are copied and parsed, so an oversized input costs
    // neither. Exactly 65536 bytes still pass.
    if (bytes.size() > StationStateMaxBytes) {
        read.Error = QStringLiteral("файл состояния больше %1 байт").arg(StationStateMaxBytes);
        return read;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes.toByteArray(), &error);
    // A valid JSON array parses without an error, hence the separate test for an object. Empty
    // input fails the parse as well and differs only in its message.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        read.Error = bytes.isEmpty() ? QStringLiteral("файл состояния пуст")
                                     : QStringLiteral("файл состояния повреждён");
        return read;
    }
    // Being const, the object yields an undefined value for a missing key rather than inserting
    // it; the helpers below rely on that for their defaults.
    const QJsonObject o = document.object();
    if (WholeOf(o["format"], -1) != StationStateFormat) {
        read.Error = QStringLiteral("файл состояния другого формата");
        return read;
    }
    StationStateRecord& r = read.Record;
    r.Written = TimeOf(o["written"]);
    // -1 stands for a missing or unreadable count, so 0 remains a valid one. When this check
    // refuses the file, Record may already hold one of the two fields, so callers must look at
    // Read first.
    r.Sequence = WholeOf(o["sequence"], -1);
    if (!r.Written.isValid() || r.Sequence < 0) {
        read.Error = QStringLiteral("в файле состояния нет времени записи");
        return read;
    }
    r.Version = o["version"].toString();
    const QJsonObject process = o["process"].toObject();
    r.Pid = WholeOf(process["pid"], 0);
    r.Host = process["host"].toString();
    r.Started = TimeOf(process["started"]);
    r.Folder = o["folder"].toString();
    r.Closed = o["closed"].toBool();
    r.HeartbeatSeconds = int(WholeOf(o["heartbeat_s"], StationStateHeartbeatSeconds));
    // Keeps the interval within 1 to 3600 seconds for whoever uses it: 0 and 7200 both become the
    // default of 5.
    if (r.HeartbeatSeconds <= 0 || r.HeartbeatSeconds > 3600)
        r.HeartbeatSeconds = StationStateHeartbeatSeconds;

    const QJsonObject instrument = o["instrument"].toObject();
    r.Address = instrument["address"].toString();
    // Any other word, or none, reads as link down.
    r.LinkUp = instrument["link"].toString() == u"up";
    r.LinkSince = TimeOf(instrument["link_since"]);
    r.Mode = int(WholeOf(instrument["mode"], -1));
    r.ModeText = instrument["mode_text"].toString();
    r.ModeSince = TimeOf(instrument["mode_since"]);
    r.ClockDays = NumberOf(o["instrument_clock_days"]);
    r.TestStateText = o["test_state_text"].toString();

    const QJsonObject task = o["task"].toObject();
    r.EndVolts = NumberOf(task["end_volts"]);
    r.EndDays = NumberOf(task["end_days"]);
    const QJsonObject identity = o["identity"].toObject();
    r.ObjectName = identity["object"].toString();
    r.Note = identity["note"].toString();
    const QJsonObject criterion = o["criterion"].toObject();
    r.Criterion = criterion["kind"].toString();
    r.CriterionText = criterion["text"].toString();
    r.Decision = criterion["decision"].toString();
    r.DecidedDays = NumberOf(criterion["decided_days"]);
    r.EarliestDecisionDays = NumberOf(criterion["earliest_decision_days"]);

    const QJsonObject readings = o["readings"].toObject();
    r.Readings = WholeOf(readings["count"], 0);
    r.ReadingsThisRun = WholeOf(readings["this_run"], 0);
    r.First = ReadingOf(readings["first"]);
    r.Last = ReadingOf(readings["last"]);

    const QJsonObject waiting = o["waiting"].toObject();
    // RecordsWaiting is set only for a number, so the null written for an unknown count comes back
    // as none. A number that is not whole, such as 2.5, counts as 0.
    if (waiting["records"].isDouble()) r.RecordsWaiting = int(WholeOf(waiting["records"], 0));
    r.WaitReason = waiting["reason"].toString(QStringLiteral("none"));
    r.ResultsFile = o["results_file"].toString();

    const QJsonObject projection = o["projection"].toObject();
    r.Verdict = projection["verdict"].toString();
    r.ProjectedDays = NumberOf(projection["days"]);
    r.LowDays = NumberOf(projection["low_days"]);
    r.HighDays = NumberOf(projection["high_days"]);
    r.ProjectedCalendar = TimeOf(projection["datetime"]);
    r.ProjectedAt = TimeOf(projection["made"]);
    r.HorizonDays = NumberOf(projection["horizon_days"]);
    r.HorizonCalendar = TimeOf(projection["horizon_datetime"]);

    // Added within format 1: a file of an older station has none, and its tests show no end.
    const QJsonObject ended = o["ended"].toObject();
    const QString endedBy = ended["by"].toString();
    // Only these three words are taken. With another one EndedBy stays empty and the day and date
    // are skipped too, so an end never appears without its known cause.
    if (endedBy == u"voltage" || endedBy == u"time" || endedBy == u"stopped") {
        r.EndedBy = endedBy;
        r.EndedDays = NumberOf(ended["days"]);
        r.EndedCalendar = TimeOf(ended["datetime"]);
    }
    // Set only once the refusals above are passed; faulty single fields do not prevent it.
    read.Read = true;
    return read;
}
