/*
 * Plays the station's end of the link over a TCP client socket. OnReadyRead logs each read, adds
 * it to the bytes left over from earlier reads and cuts out the frames whose checksum holds; each
 * is stored in Frames and then handed to AnswerFrame, which replies at once or after
 * AnswerDelayMs. Template shapes every answer, while bits raised by Request wait in next1_ to
 * next3_ for the next one. Reads and delayed answers run from the event loop, so a test must keep
 * it turning.
 */
#include "tests/sim/scriptedstation.h"

#include <QHostAddress>
#include <QTimer>

ScriptedStation::ScriptedStation(QObject* parent) : QObject(parent) {
    Template.UScale = {625.0f, 125.0f, 25.0f, 5.0f};
    connect(&socket_, &QTcpSocket::readyRead, this, &ScriptedStation::OnReadyRead);
    connect(&socket_, &QTcpSocket::disconnected, this, [this] { Disconnected = true; });
    clock_.start();
}

void ScriptedStation::Connect(const QString& address, quint16 port) {
    socket_.connectToHost(QHostAddress(address), port);
}

void ScriptedStation::Request(std::uint8_t byte1, std::uint8_t byte2, std::uint8_t byte3) {
    next1_ |= byte1;
    next2_ |= byte2;
    next3_ |= byte3;
}

void ScriptedStation::SetManualLevel(bool on) {
    const std::uint8_t level1 = CommandBits::Manual1High | CommandBits::Manual1Low;
    Template.Byte1 = on ? level1 : 0;
    Template.Byte3 = on ? CommandBits::Manual3 : 0;
}

void ScriptedStation::OnReadyRead() {
    const QByteArray chunk = socket_.readAll();
    Raw += chunk;
    ReadSizes << int(chunk.size());
    ReadTimesMs << clock_.elapsed();
    pending_ += chunk;
    int at = 0;
    while (pending_.size() - at >= FrameSize) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(pending_.constData()) + at;
        // A bad checksum moves the scan on by one byte, not one frame, so a good frame behind junk
        // is still found.
        if (!FrameChecksumValid(p)) {
            ++at;
            continue;
        }
        Received r;
        std::copy(p, p + FrameSize, r.Bytes.begin());
        r.Frame = DecodeTelemetry(p);
        r.AtMs = clock_.elapsed();
        r.ReadIndex = int(ReadSizes.size()) - 1;
        r.AnsweredBefore = Answered;
        Frames << r;
        at += FrameSize;
        AnswerFrame(r.Frame);
    }
    // The tail shorter than a frame waits for the next read, which may complete it.
    pending_.remove(0, at);
}

void ScriptedStation::AnswerFrame(const TelemetryFrame& frame) {
    if (!Answer) return;
    if (TakeRecords && frame.Type == TelemetryFrameType && frame.Sequence != 0 && frame.RecordIndex != 0)
        RecIndex = frame.RecordIndex;
    CommandFrame c = Template;
    c.Byte1 |= next1_;
    c.Byte2 |= next2_;
    c.Byte3 |= next3_;
    // Cleared when the answer is built, not when it is sent, so a delayed answer does not share
    // its one-shot bits with the next.
    next1_ = next2_ = next3_ = 0;
    c.RecordIndex = RecIndex;
    const QByteArray bytes(reinterpret_cast<const char*>(EncodeCommand(c).data()), FrameSize);
    if (AnswerDelayMs <= 0) {
        socket_.write(bytes);
        ++Answered;
        return;
    }
    QTimer::singleShot(AnswerDelayMs, this, [this, bytes] {
        socket_.write(bytes);
        ++Answered;
    });
}

QList<TelemetryFrame> ScriptedStation::LiveFrames() const {
    QList<TelemetryFrame> live;
    for (const Received& r : Frames)
        if (r.Frame.RecordIndex == 0) live << r.Frame;
    return live;
}

QList<TelemetryFrame> ScriptedStation::RecordFrames() const {
    QList<TelemetryFrame> records;
    for (const Received& r : Frames)
        if (r.Frame.RecordIndex != 0) records << r.Frame;
    return records;
}

const TelemetryFrame* ScriptedStation::LastLive() const {
    for (auto it = Frames.crbegin(); it != Frames.crend(); ++it)
        if (it->Frame.RecordIndex == 0) return &it->Frame;
    return nullptr;
}
