#pragma once

#include "link/frames.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTcpSocket>

#include <cstdint>

// A stand-in for the station on loopback: finds telemetry frames by their checksum, answers each valid
// one with a command frame built like the station's (level bits and task from Template, one-shot bits
// carried once, the last taken record index echoed), and keeps everything it received for the test.
class ScriptedStation : public QObject {
    Q_OBJECT
public:
    struct Received {
        FrameBytes Bytes;
        TelemetryFrame Frame;
        qint64 AtMs = 0;
        int ReadIndex = 0;      // which socket read completed it
        int AnsweredBefore = 0; // answers sent when it arrived
    };

    explicit ScriptedStation(QObject* parent = nullptr);

    void Connect(const QString& address, quint16 port);
    bool Connected() const { return socket_.state() == QAbstractSocket::ConnectedState; }

    // Raises one-shot request bits for the next answer only.
    void Request(std::uint8_t byte1, std::uint8_t byte2, std::uint8_t byte3);
    void SetManualLevel(bool on);

    // Frames with a correct checksum, in arrival order.
    QList<Received> Frames;
    // Every byte received and the size and time of each read, for the fault checks.
    QByteArray Raw;
    QList<int> ReadSizes;
    QList<qint64> ReadTimesMs;
    bool Disconnected = false;

    CommandFrame Template;      // level bits, task and coefficients of every answer
    bool Answer = true;         // answer valid frames at all
    int AnswerDelayMs = 0;      // how long each answer is held back, in order
    bool TakeRecords = true;    // take record indices like the station; false keeps echoing the old one
    std::uint16_t RecIndex = 0; // last record index taken, echoed in every answer
    int Answered = 0;

    // Convenience views of what arrived.
    QList<TelemetryFrame> LiveFrames() const;
    QList<TelemetryFrame> RecordFrames() const;
    const TelemetryFrame* LastLive() const;

private:
    void OnReadyRead();
    void AnswerFrame(const TelemetryFrame& frame);

    QTcpSocket socket_;
    QElapsedTimer clock_;
    QByteArray pending_;
    std::uint8_t next1_ = 0, next2_ = 0, next3_ = 0;
};
