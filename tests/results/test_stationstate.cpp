/*
 * Builds a full station state record, turns it into JSON with StationStateJson and reads it back
 * with ParseStationState, then does the same with damaged or edited input. Full() supplies the
 * record; the tests compare it field by field, edit the JSON through QJsonObject, or patch the
 * written bytes as text before parsing. A parse reports Read, with the values in Record or the
 * reason in Error. StationStateContent gives the form in which two records are compared for a real
 * change. The tests share no state, so their order does not matter.
 */
#include "results/stationstate.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <cmath>

// The state file's format: what the station writes reads back field for field, and bytes that are no
// whole state (a file cut short, garbled, of another format) are refused with a reason, never half read.
class TestStationState : public QObject {
    Q_OBJECT

    static StationStateRecord Full() {
        // The quarter second and the +03:00 offset are there to be lost: a writer that dropped
        // milliseconds or converted the zone would fail the comparisons. Written is t0 plus 7200
        // s, which gives the 11:00:00.250+03:00 looked for in the bytes.
        const QDateTime t0 =
            QDateTime::fromString(QStringLiteral("2025-03-10T09:00:00.250+03:00"), Qt::ISODateWithMs);
        // Closed, DecidedDays, HighDays, the end of the test and HeartbeatSeconds are left at
        // their defaults, because the tests check how unset fields travel.
        StationStateRecord r;
        r.Version = QStringLiteral("1.0");
        r.Pid = 4321;
        r.Host = QStringLiteral("bench-2");
        r.Started = t0;
        r.Folder = QStringLiteral("/srv/lab/Стенд 2");
        r.Address = QStringLiteral("192.168.0.12");
        r.LinkUp = true;
        r.LinkSince = t0.addSecs(3);
        r.Mode = 2;
        r.ModeText = QStringLiteral("В РАБОТЕ");
        r.TestStateText = QStringLiteral("ВЫПОЛНЯЕТСЯ");
        r.ModeSince = t0.addSecs(60);
        r.ClockDays = 12.5;
        r.EndVolts = 1.8;
        r.EndDays = 30;
        r.ObjectName = QStringLiteral("АКБ №17");
        // The quotation marks must be escaped in JSON, so a writer that joined strings by hand
        // would break the file here.
        r.Note = QStringLiteral("после хранения \"на складе\"");
        r.Criterion = QStringLiteral("voltage_after");
        r.CriterionText = QStringLiteral("напряжение через 30 сут не ниже 1,800 В");
        r.Decision = QStringLiteral("undecided");
        r.EarliestDecisionDays = 21.2;
        r.Readings = 1200;
        r.ReadingsThisRun = 7;
        r.First = StateReading{10.0, 2.2, t0.addSecs(60)};
        // Last has a reading but no calendar time, unlike First, so both forms of a reading go
        // through the round trip.
        r.Last = StateReading{12.4, 2.05, QDateTime()};
        r.RecordsWaiting = 3;
        r.WaitReason = QStringLiteral("save_failed");
        r.ResultsFile = QStringLiteral("/srv/lab/test 17.txt");
        r.Verdict = QStringLiteral("may_not_be_reached");
        r.ProjectedDays = 40.25;
        r.LowDays = 35.0;
        r.ProjectedCalendar = t0.addDays(28);
        r.ProjectedAt = t0.addSecs(3600);
        r.Written = t0.addSecs(7200);
        // The "no count" row finds this number in the written text. Change both together, or its
        // replacement matches nothing and the whole file parses.
        r.Sequence = 99;
        return r;
    }

private slots:
    void readsBackWhatWasWritten() {
        const StationStateRecord w = Full();
        const StationStateRead read = ParseStationState(StationStateJson(w));
        // The parser's own reason is printed on failure, which tells more than a bare false.
        QVERIFY2(read.Read, qPrintable(read.Error));
        const StationStateRecord& r = read.Record;
        QCOMPARE(r.Version, w.Version);
        QCOMPARE(r.Pid, w.Pid);
        QCOMPARE(r.Host, w.Host);
        QCOMPARE(r.Started, w.Started);
        QCOMPARE(r.Folder, w.Folder);
        QCOMPARE(r.Closed, false);
        QCOMPARE(r.Address, w.Address);
        QCOMPARE(r.LinkUp, true);
        QCOMPARE(r.LinkSince, w.LinkSince);
        QCOMPARE(r.Mode, 2);
        QCOMPARE(r.ModeText, w.ModeText);
        QCOMPARE(r.TestStateText, w.TestStateText);
        QCOMPARE(r.ModeSince, w.ModeSince);
        QCOMPARE(r.ClockDays, w.ClockDays);
        QCOMPARE(r.EndVolts, w.EndVolts);
        QCOMPARE(r.EndDays, w.EndDays);
        QCOMPARE(r.ObjectName, w.ObjectName);
        QCOMPARE(r.Note, w.Note);
        QCOMPARE(r.Criterion, w.Criterion);
        QCOMPARE(r.CriterionText, w.CriterionText);
        QCOMPARE(r.Decision, w.Decision);
        // An unset number has to come back as an empty optional; a 0 here would read as a decision
        // on day zero.
        QVERIFY(!r.DecidedDays);
        QCOMPARE(r.EarliestDecisionDays, w.EarliestDecisionDays);
        QCOMPARE(r.Readings, w.Readings);
        QCOMPARE(r.ReadingsThisRun, w.ReadingsThisRun);
        // QVERIFY leaves the test on failure, so the dereferences below are not reached with an
        // empty optional.
        QVERIFY(r.First && r.Last);
        QCOMPARE(r.First->Days, 10.0);
        QCOMPARE(r.First->Calendar, w.First->Calendar);
        QCOMPARE(r.Last->Volts, 2.05);
        QVERIFY(!r.Last->Calendar.isValid());
        QCOMPARE(r.RecordsWaiting, w.RecordsWaiting);
        QCOMPARE(r.WaitReason, w.WaitReason);
        QCOMPARE(r.ResultsFile, w.ResultsFile);
        QCOMPARE(r.Verdict, w.Verdict);
        QCOMPARE(r.ProjectedDays, w.ProjectedDays);
        QCOMPARE(r.LowDays, w.LowDays);
        QVERIFY(!r.HighDays); // an interval without an upper end
        QCOMPARE(r.ProjectedCalendar, w.ProjectedCalendar);
        QCOMPARE(r.ProjectedAt, w.ProjectedAt);
        QCOMPARE(r.Written, w.Written);
        QCOMPARE(r.Sequence, 99);
        QCOMPARE(r.HeartbeatSeconds, StationStateHeartbeatSeconds);
        // The offset from UTC is written, so a reader in another zone reads the same instant.
        QVERIFY(StationStateJson(w).contains("2025-03-10T11:00:00.250+03:00"));
    }

    // How a test ended: written once it has, read back; an older file without it, or an end of a kind
    // this reader does not know, is no end.
    void testEnd() {
        StationStateRecord w = Full();
        QVERIFY(QJsonDocument::fromJson(StationStateJson(w)).object()["ended"].isNull());
        w.EndedBy = QStringLiteral("voltage");
        w.EndedDays = 12.4;
        w.EndedCalendar = w.Written.addSecs(-60);
        StationStateRead read = ParseStationState(StationStateJson(w));
        QVERIFY(read.Read);
        QCOMPARE(read.Record.EndedBy, QStringLiteral("voltage"));
        QCOMPARE(read.Record.EndedDays, 12.4);
        QCOMPARE(read.Record.EndedCalendar, w.EndedCalendar);
        // The end belongs to the compared content, so a record that has gained an end counts as
        // changed.
        QVERIFY(StationStateContent(w) != StationStateContent(Full()));

        QJsonObject o = QJsonDocument::fromJson(StationStateJson(w)).object();
        // The day count is valid, but the kind "lunch" is unknown, so the whole end is dropped,
        // days included, while the rest of the file still reads.
        o["ended"] = QJsonObject{{"by", "lunch"}, {"days", 12.4}};
        read = ParseStationState(QJsonDocument(o).toJson());
        QVERIFY(read.Read);
        QCOMPARE(read.Record.EndedBy, QString());
        QVERIFY(!read.Record.EndedDays);
        // With the key gone altogether the file looks like one from a writer that knew no ends.
        o.remove("ended");
        read = ParseStationState(QJsonDocument(o).toJson());
        QVERIFY(read.Read && read.Record.EndedBy.isEmpty());
    }

    void unknownValuesAreNull() {
        // Everything but the time of writing and the clock stays at its default. Written must be
        // set, since the parser refuses a state without it.
        StationStateRecord w;
        w.Written = QDateTime::currentDateTime();
        // JSON has no NaN, so a clock that is not a number is written as null and reads back as an
        // empty optional, like one that was not set.
        w.ClockDays = std::nan("");
        const QJsonObject o = QJsonDocument::fromJson(StationStateJson(w)).object();
        // On a const QJsonObject a missing key gives an undefined value, for which isNull() is
        // false. The key must therefore be present with an explicit null.
        QVERIFY(o["instrument_clock_days"].isNull());
        QVERIFY(o["readings"].toObject()["last"].isNull());
        QVERIFY(o["waiting"].toObject()["records"].isNull());
        QVERIFY(o["task"].toObject()["end_volts"].isNull());
        QVERIFY(o["criterion"].isNull()); // a test without an acceptance criterion
        QCOMPARE(o["instrument"].toObject()["link"].toString(), QStringLiteral("down"));
        const StationStateRead read = ParseStationState(StationStateJson(w));
        QVERIFY(read.Read);
        QVERIFY(!read.Record.ClockDays && !read.Record.Last && !read.Record.RecordsWaiting);
    }

    // The content two writes are compared by leaves out what every write changes.
    void contentLeavesOutTheWrite() {
        StationStateRecord a = Full();
        StationStateRecord b = a;
        b.Written = b.Written.addSecs(5);
        b.Sequence += 1;
        // The clock moves from 12.5 to 12.501 days. Time passing on its own must not make the
        // content differ, or each write would look like a change.
        b.ClockDays = *b.ClockDays + 0.001;
        QCOMPARE(StationStateContent(a), StationStateContent(b));
        // One waiting record fewer, 2 instead of 3, is a real change and must show.
        b.RecordsWaiting = 2;
        QVERIFY(StationStateContent(a) != StationStateContent(b));
    }

    // Most rows damage a valid file in one place and name the exact reason expected. The text
    // replacements depend on the writer's spacing, one blank after the colon: if a pattern matches
    // nothing, the bytes stay valid and the row fails because they parse.
    void refusesWhatIsNoWholeState_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        const QByteArray whole = StationStateJson(Full());
        QTest::newRow("empty") << QByteArray() << "файл состояния пуст";
        QTest::newRow("cut in half") << whole.left(whole.size() / 2) << "файл состояния повреждён";
        // Losing the closing brace is the smallest cut, with each field still in place, and it
        // must be refused all the same.
        QTest::newRow("cut before the last brace")
            << whole.left(whole.lastIndexOf('}')) << "файл состояния повреждён";
        // The file has a size, so it is reported as damaged and not as empty.
        QTest::newRow("zero bytes") << QByteArray(300, '\0') << "файл состояния повреждён";
        QTest::newRow("an array") << QByteArray("[1, 2]") << "файл состояния повреждён";
        QTest::newRow("another file")
            << QByteArray("Время,сут.   U,В\r\n0,1 2,2\r\n") << "файл состояния повреждён";
        QByteArray other = whole;
        other.replace("\"format\": 1", "\"format\": 2");
        QTest::newRow("another format") << other << "файл состояния другого формата";
        // Time and count are both present and the JSON is valid; the missing format alone decides
        // the refusal.
        QTest::newRow("no format") << QByteArray(
                                          "{\"written\": \"2025-03-10T09:00:00+03:00\", \"sequence\": 1}")
                                   << "файл состояния другого формата";
        // Renaming the key keeps the JSON well formed, so the refusal comes from the missing time
        // and not from damage.
        QByteArray unwritten = whole;
        unwritten.replace("\"written\"", "\"writ\"");
        QTest::newRow("no time written") << unwritten << "в файле состояния нет времени записи";
        QByteArray badTime = whole;
        badTime.replace("\"written\": \"2025", "\"written\": \"x2025");
        QTest::newRow("a time that is none") << badTime << "в файле состояния нет времени записи";
        // A negative count is refused with the same message as a missing time.
        QByteArray noCount = whole;
        noCount.replace("\"sequence\": 99", "\"sequence\": -1");
        QTest::newRow("no count") << noCount << "в файле состояния нет времени записи";
        // Blanks after the opening brace leave the JSON valid, so size is the one reason to refuse
        // it. The padding alone equals the limit, and the state's own bytes take it over.
        QByteArray huge = whole;
        huge.insert(1, QByteArray(StationStateMaxBytes, ' '));
        QTest::newRow("too large") << huge << "файл состояния больше 65536 байт";
    }

    void refusesWhatIsNoWholeState() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        const StationStateRead read = ParseStationState(bytes);
        QVERIFY(!read.Read);
        QCOMPARE(read.Error, error);
    }

    // A field of the wrong kind (a later writer's, or a hand's) leaves that field unknown, not the file.
    void wrongKindsFallBack() {
        QJsonObject o = QJsonDocument::fromJson(StationStateJson(Full())).object();
        // toObject() returns a copy, so each edited section has to be put back into o, or the edit
        // is lost.
        QJsonObject readings = o["readings"].toObject();
        readings["count"] = QStringLiteral("many");
        // The volts are good but the days are text, so the reading is dropped whole; Last beside
        // it stays.
        readings["first"] = QJsonObject{{"days", "x"}, {"volts", 2.0}};
        o["readings"] = readings;
        QJsonObject instrument = o["instrument"].toObject();
        // A fraction is a number but no mode: it falls back to -1 and is not cut down to 2.
        instrument["mode"] = 2.5;
        instrument["link_since"] = 17;
        o["instrument"] = instrument;
        o["heartbeat_s"] = -3;
        // A section that is no object leaves the fields inside it unset, here the end volts and
        // end days.
        o["task"] = QStringLiteral("none");
        const StationStateRead read = ParseStationState(QJsonDocument(o).toJson());
        QVERIFY(read.Read);
        QCOMPARE(read.Record.Readings, 0);
        QVERIFY(!read.Record.First);
        QVERIFY(read.Record.Last);
        QCOMPARE(read.Record.Mode, -1);
        QVERIFY(!read.Record.LinkSince.isValid());
        QCOMPARE(read.Record.HeartbeatSeconds, StationStateHeartbeatSeconds);
        QVERIFY(!read.Record.EndVolts && !read.Record.EndDays);
    }
};

QTEST_MAIN(TestStationState)
#include "test_stationstate.moc"
