#include "app/stationstatepublisher.h"

#include <QtTest>

// When the state file is written, on a clock the test turns: at once the first time, then at most once a
// second while the state changes, and at the heartbeat while it does not; a failed write is tried again,
// the count going on from the last write that was made.
class TestStationStatePublisher : public QObject {
    Q_OBJECT

    struct Files {
        QList<QByteArray> written;
        bool fail = false;
    };

    static StationStateRecord State(int waiting) {
        StationStateRecord r;
        r.RecordsWaiting = waiting;
        return r;
    }

    static qint64 SequenceOf(const QByteArray& bytes) { return ParseStationState(bytes).Record.Sequence; }

private slots:
    void pacing() {
        Files files;
        StationStatePublisher publisher([&files](const QByteArray& bytes) {
            if (files.fail) return false;
            files.written << bytes;
            return true;
        });
        // (time, records waiting, written?): the state changes with the records waiting.
        const struct Step {
            qint64 ms;
            int waiting;
            bool written;
        } steps[] = {
            {0, 0, true},     // the first offer
            {200, 5, false},  // changed, but not a second since the last write
            {999, 5, false},  //
            {1000, 5, true},  // a second on
            {2000, 5, false}, // unchanged
            {5999, 5, false}, // unchanged, the heartbeat not yet due
            {6000, 5, true},  // the heartbeat
            {6400, 4, false}, //
            {7000, 4, true},  //
            {8000, 3, true},  // a change each second: a write each second
            {9000, 2, true},  //
            {9500, 1, false}, //
            {14000, 1, true}, // came late: written at once
        };
        qint64 writes = 0;
        for (const Step& step : steps) {
            const bool wrote = publisher.Due(step.ms) && publisher.Offer(State(step.waiting), step.ms);
            QVERIFY2(wrote == step.written, qPrintable(QStringLiteral("at %1 ms").arg(step.ms)));
            if (wrote) ++writes;
            QCOMPARE(files.written.size(), writes);
        }
        for (qsizetype k = 0; k < files.written.size(); ++k)
            QCOMPARE(SequenceOf(files.written[k]), k + 1);
        QCOMPARE(ParseStationState(files.written.last()).Record.RecordsWaiting, 1);
    }

    void failedWriteIsTriedAgain() {
        Files files;
        StationStatePublisher publisher([&files](const QByteArray& bytes) {
            if (files.fail) return false;
            files.written << bytes;
            return true;
        });
        QVERIFY(publisher.Offer(State(0), 0));
        files.fail = true;
        QVERIFY(!publisher.Offer(State(1), 1000));
        QVERIFY(publisher.LastWriteFailed());
        // Not at every pass: at the next due time.
        QVERIFY(!publisher.Due(1500));
        files.fail = false;
        // The same state as the failed write's: it never reached the file, so it is written.
        QVERIFY(publisher.Offer(State(1), 2000));
        QCOMPARE(files.written.size(), 2);
        QCOMPARE(SequenceOf(files.written.last()), 2);
    }

    void closingWritesAtOnce() {
        Files files;
        StationStatePublisher publisher([&files](const QByteArray& bytes) {
            files.written << bytes;
            return true;
        });
        QVERIFY(publisher.Offer(State(0), 0));
        StationStateRecord last = State(0);
        last.Closed = true;
        QVERIFY(publisher.Offer(last, 10, true));
        QCOMPARE(files.written.size(), 2);
        QVERIFY(ParseStationState(files.written.last()).Record.Closed);
    }
};

QTEST_MAIN(TestStationStatePublisher)
#include "test_stationstatepublisher.moc"
