/*
 * Plays an instrument over TCP to one station at a time, sending live and record frames, reading
 * the station's command frames and injecting the configured faults. Wall time drives the model:
 * Advance brings it to the present, turns its events into log lines or an early live frame, and
 * re-arms the model timer. Outgoing frames pass from SendFrame through a queue that Flush empties
 * into the socket; incoming bytes pass from OnReadyRead to HandleCommand. The answer counters link
 * the two directions, holding back a record frame until the previous one is answered or taken as
 * lost. Start must succeed first, because every time here is measured from the clock it starts.
 */
#include "sim/simserver.h"

#include "platform/programstart.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

Instrument::Config ModelConfig(const SimOptions& o) {
    Instrument::Config c;
    // Rounded to whole ticks, and set before ClockStart, which multiplies it: with no explicit
    // start and Preload 10, the clock begins ten measuring periods after 0, wrapped by
    // ClockModulus.
    c.MeasPeriodTicks =
        static_cast<std::uint32_t>(std::llround(o.MeasPeriodSeconds * double(TicksPerSecond)));
    // Without an explicit start the clock begins just after the preloaded records, so their time stamps
    // lie in the past.
    c.ClockStart =
        o.ClockStart.value_or(std::int64_t(o.Preload) * std::int64_t(c.MeasPeriodTicks)) % ClockModulus;
    c.EepromCapacity = o.EepromCapacity;
    c.Preload = o.Preload;
    c.KeyClosed = !o.KeyOpen;
    c.V0 = o.V0;
    c.VInf = o.VInf;
    c.TauSeconds = o.TauSeconds;
    c.NoiseVolts = o.NoiseVolts;
    c.Seed = o.Seed;
    c.BufferOverflowAfter = o.BufferOverflowAfter;
    return c;
}

// Bytes 0x02 0xAF become "02 AF".
QByteArray HexLine(const std::uint8_t* bytes, int size) {
    return QByteArray(reinterpret_cast<const char*>(bytes), size).toHex(' ').toUpper();
}

} // namespace

// The fault generator gets a seed derived from the model's but different from it, so the same Seed
// repeats the fault draws without starting both from one value.
SimServer::SimServer(const SimOptions& options, QObject* parent)
    : QObject(parent), options_(options), instrument_(ModelConfig(options)),
      faults_(options.Seed ^ 0x9E3779B97F4A7C15ull) {
    Log = [](const QString& line) {
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
        std::fflush(stderr);
    };
    liveTimer_.setTimerType(Qt::PreciseTimer);
    liveTimer_.setInterval(options_.PeriodMs);
    connect(&liveTimer_, &QTimer::timeout, this, &SimServer::OnLiveTimer);
    modelTimer_.setTimerType(Qt::PreciseTimer);
    // Single shot because the delay differs each time; Advance arms it again through
    // ArmModelTimer.
    modelTimer_.setSingleShot(true);
    connect(&modelTimer_, &QTimer::timeout, this, [this] { Advance(); });
    floodTimer_.setTimerType(Qt::PreciseTimer);
    floodTimer_.setInterval(FloodTickMs);
    connect(&floodTimer_, &QTimer::timeout, this, &SimServer::OnFloodTimer);
    connect(&server_, &QTcpServer::newConnection, this, &SimServer::OnNewConnection);
}

SimServer::~SimServer() {
    // The socket can still signal while the members are being destroyed, and its handlers would
    // then run on a half-destroyed server.
    if (socket_) socket_->disconnect(this);
}

// Returns false with `error` filled in when the port or the command log cannot be opened; the
// clock and the live timer start only after both have succeeded.
bool SimServer::Start(QString& error) {
    if (!server_.listen(QHostAddress(options_.ListenAddress), quint16(options_.Port))) {
        error = QStringLiteral("cannot listen on %1:%2: %3")
                    .arg(options_.ListenAddress)
                    .arg(options_.Port)
                    .arg(server_.errorString());
        return false;
    }
    if (!options_.LogCommandsFile.isEmpty()) {
        commandLog_.setFileName(options_.LogCommandsFile);
        if (!commandLog_.open(QIODevice::Append | QIODevice::Text)) {
            error = QStringLiteral("cannot open the command log '%1': %2")
                        .arg(options_.LogCommandsFile, commandLog_.errorString());
            // A failed Start leaves no port listening.
            server_.close();
            return false;
        }
    }
    if (options_.FloodDeaf) {
        // A small window, inherited by every accepted connection, fills the station's send queue within a
        // second or two rather than the minutes the system's grown buffers take.
        const int bytes = 4096;
        SetReceiveBufferBytes(server_.socketDescriptor(), bytes);
    }
    // Zero point for the model's ticks, the refusal period, the silence and the answer timeout.
    started_.start();
    liveTimer_.start();
    Say(QStringLiteral("listening on %1:%2").arg(options_.ListenAddress).arg(Port()));
    if (options_.Preload > 0) Say(QStringLiteral("%1 records preloaded").arg(options_.Preload));
    if (options_.InitSeconds > 0.0) {
        // The model is brought to the present before initialisation ends, so that the end falls at
        // the current tick and not at the last one the model had reached.
        QTimer::singleShot(int(std::lround(options_.InitSeconds * 1000.0)), Qt::PreciseTimer, this, [this] {
            Advance();
            instrument_.EndInitialisation();
            HandleEvents();
        });
    } else {
        instrument_.EndInitialisation();
        HandleEvents();
    }
    return true;
}

// The port really bound, which differs from the option when that is 0 and the system picks one.
std::uint16_t SimServer::Port() const {
    return server_.serverPort();
}

SimServer::Stats SimServer::Statistics() const {
    Stats s = stats_;
    s.RecordsStored = instrument_.RecordsStored();
    s.RecordsAcknowledged = instrument_.RecordsAcknowledged();
    return s;
}

QString SimServer::Summary() const {
    const Stats s = Statistics();
    return QStringLiteral("kvr7-sim: frames sent %1, answered %2; records stored %3 (%4 preloaded), "
                          "acknowledged %5; connections %6")
        .arg(s.FramesSent)
        .arg(s.FramesAnswered)
        .arg(s.RecordsStored)
        .arg(options_.Preload)
        .arg(s.RecordsAcknowledged)
        .arg(s.Connections);
}

void SimServer::Say(const QString& line) {
    if (options_.Verbose && Log)
        Log(QStringLiteral("kvr7-sim: [%1 s] %2")
                .arg(double(started_.elapsed()) / 1000.0, 0, 'f', 3)
                .arg(line));
}

// Real time scaled by Speed: with Speed 10, two real seconds give 20 * TicksPerSecond ticks.
// Fractions of a tick are cut off, and the next call recovers them because it counts from the
// start again.
std::int64_t SimServer::ElapsedTicks() const {
    const double ns = double(started_.nsecsElapsed());
    return std::int64_t(ns * options_.Speed * double(TicksPerSecond) / 1e9);
}

void SimServer::Advance(bool showMeasurementNow) {
    instrument_.AdvanceTo(ElapsedTicks());
    HandleEvents(showMeasurementNow);
    ArmModelTimer();
}

// Takes the model's pending events, logs those with text, and may answer a measurement with a live
// frame. With PeriodMs 100 that frame goes out only if the last one is at least 50 ms old. Callers
// about to send a live frame themselves pass false.
void SimServer::HandleEvents(bool showMeasurementNow) {
    bool measured = false;
    for (const Instrument::Event& e : instrument_.TakeEvents()) {
        if (e.Kind == Instrument::EventKind::Measured) measured = true;
        if (!e.Text.isEmpty()) Say(e.Text);
    }
    // A measurement shows as mode 3 in a live frame sent at once, unless a live frame went out less than
    // half a period ago: then the next periodic frame shows it, so frames never crowd together.
    if (measured && showMeasurementNow && CanSend() &&
        started_.elapsed() - lastLiveFrameMs_ >= options_.PeriodMs / 2) {
        SendLive();
        liveTimer_.start(); // the period counts from this frame, so frames never crowd together
    }
}

// Sets the timer for the model's next event; a negative tick means there is none. Rounding up
// keeps it from firing just before the event, and an overdue event gives 0. Waits are cut to 1000
// ms: an event 2500 ms away is reached in steps of 1000, 1000 and about 500, since each Advance
// arms the timer again.
void SimServer::ArmModelTimer() {
    const std::int64_t next = instrument_.NextEventTicks();
    if (next < 0) {
        modelTimer_.stop();
        return;
    }
    const double ticksPerMs = options_.Speed * double(TicksPerSecond) / 1000.0;
    const double ms = std::ceil(double(next - ElapsedTicks()) / ticksPerMs);
    modelTimer_.start(int(std::clamp(ms, 0.0, 1000.0)));
}

// Not a pure query: the first call on an open connection after SilenceAfter frames starts the
// silence. That happens once per run, and since the frame count and the end time outlive a
// connection, reconnecting does not cut it short.
bool SimServer::CanSend() {
    if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState || closing_ || flooding_)
        return false;
    const qint64 now = started_.elapsed();
    if (options_.SilenceSeconds > 0.0 && !silenceStarted_ &&
        stats_.FramesSent >= std::uint64_t(options_.SilenceAfter)) {
        silenceStarted_ = true;
        silentUntilMs_ = now + std::llround(options_.SilenceSeconds * 1000.0);
        Say(QStringLiteral("fault: silent for %1 s after %2 frames")
                .arg(options_.SilenceSeconds)
                .arg(stats_.FramesSent));
    }
    return now >= silentUntilMs_;
}

void SimServer::SendLive() {
    if (!CanSend()) return;
    SendFrame(instrument_.LiveFrame());
    lastLiveFrameMs_ = started_.elapsed();
}

// Sends the next record frame only when the previous one's answer has been counted. RecordBurst
// adds further stored records to the same write, limited to what is stored: a burst of 3 with 2
// records sends one extra frame.
void SimServer::MaybeSendRecord() {
    if (answersReceived_ < recordAnswerDue_ || !instrument_.HasRecords() || !CanSend()) return;
    std::vector<TelemetryFrame> more;
    const std::size_t burst =
        std::min<std::size_t>(std::size_t(options_.RecordBurst), instrument_.Eeprom().size());
    for (std::size_t k = 1; k < burst; ++k)
        more.push_back(instrument_.RecordFrameAt(k));
    SendFrame(instrument_.RecordFrame(), more);
    // The station answers in order, so the record frame's answer is the answer with this number.
    recordAnswerDue_ = answerableSent_;
    // Start of the wait that OnLiveTimer compares with AnswerTimeoutMs.
    recordSentMs_ = started_.elapsed();
}

// Rates of 0 or less and 1 or more are settled without a draw, so a fault that is switched off
// does not shift the random sequence of the others.
bool SimServer::Chance(double rate) {
    if (rate <= 0.0) return false;
    if (rate >= 1.0) return true;
    return std::uniform_real_distribution<double>(0.0, 1.0)(faults_) < rate;
}

// Numbers and encodes one frame, then applies the per-frame faults. The type and sequence faults
// store a new checksum, so those frames still count as answerable. The checksum fault must come
// last, or a later store would repair it.
QByteArray SimServer::EncodeWithFaults(TelemetryFrame frame, bool& answerable) {
    frame.Sequence = ++sequence_;
    FrameBytes bytes = EncodeTelemetry(frame);
    answerable = true;
    if (Chance(options_.Type2Rate)) {
        bytes[0] = 2;
        StoreFrameChecksum(bytes);
    }
    if (Chance(options_.Seq0Rate)) {
        bytes[60] = 0;
        bytes[61] = 0;
        StoreFrameChecksum(bytes);
    }
    if (Chance(options_.BadChecksumRate)) {
        // XOR with a nonzero value always changes the byte. The frame is then left out of the
        // expected answers, so no record waits for it.
        bytes[63] ^= 0x5A;
        answerable = false;
    }
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), FrameSize);
}

// Builds one write from the frame, any extra records, burst frames and junk, and queues it whole
// or in two pieces. `expected` counts only the answerable frames, `frames` all of them.
void SimServer::SendFrame(const TelemetryFrame& frame, const std::vector<TelemetryFrame>& more) {
    int expected = 0;
    bool answerable = false;
    QByteArray write = EncodeWithFaults(frame, answerable);
    expected += answerable ? 1 : 0;
    int frames = 1;
    for (const TelemetryFrame& next : more) {
        write += EncodeWithFaults(next, answerable);
        expected += answerable ? 1 : 0;
        ++frames;
    }

    ++writes_;
    // With BurstEvery 5, writes 5, 10, 15 and so on carry four more live frames. The count of
    // writes runs on across connections.
    if (options_.BurstEvery > 0 && writes_ % std::uint64_t(options_.BurstEvery) == 0) {
        for (int extra = 0; extra < 4; ++extra, ++frames) {
            write += EncodeWithFaults(instrument_.LiveFrame(), answerable);
            expected += answerable ? 1 : 0;
        }
    }

    int junk = 0;
    if (Chance(options_.JunkRate)) {
        junk = std::uniform_int_distribution<int>(1, 16)(faults_);
        QByteArray bytes(junk, '\0');
        for (char& b : bytes)
            b = char(std::uniform_int_distribution<int>(0, 255)(faults_));
        write.prepend(bytes);
    }
    if (Chance(options_.SplitRate)) {
        // The offset skips the junk, so the cut always falls inside the first real frame: with 10
        // junk bytes it lies between 11 and 10 + FrameSize - 1.
        const int at = junk + std::uniform_int_distribution<int>(1, FrameSize - 1)(faults_);
        outbox_.push_back({write.left(at), SplitPauseMs});
        outbox_.push_back({write.mid(at), 0});
    } else {
        outbox_.push_back({write, 0});
    }

    // All counters are updated before Flush, because closing the socket there can lead to
    // DropConnection, which resets the per-connection ones.
    answerableSent_ += std::uint64_t(expected);
    stats_.FramesSent += std::uint64_t(frames);
    framesOnConnection_ += std::uint64_t(frames);

    if (options_.ClockRestartAfter > 0 && !clockRestarted_ &&
        stats_.FramesSent >= std::uint64_t(options_.ClockRestartAfter)) {
        clockRestarted_ = true;
        instrument_.RestartClock();
        Say(QStringLiteral("fault: clock restarted from 0 after %1 frames").arg(stats_.FramesSent));
    }
    if (options_.CloseEvery > 0 && framesOnConnection_ >= std::uint64_t(options_.CloseEvery)) {
        // Stops new frames through CanSend, while Flush still delivers what is queued before it
        // closes.
        closing_ = true;
        Say(QStringLiteral("fault: closing the connection after %1 frames").arg(framesOnConnection_));
    }
    Flush();
}

// Writes queued chunks in order until the queue is empty or a chunk asks for a pause. Frames
// queued during a pause wait behind the second half of the split one, so they cannot land in its
// middle.
void SimServer::Flush() {
    while (socket_ && !outPaused_ && !outbox_.empty()) {
        const Chunk chunk = outbox_.front();
        outbox_.pop_front();
        socket_->write(chunk.Bytes);
        if (chunk.PauseAfterMs > 0) {
            outPaused_ = true;
            // A pause may outlast its connection; the generation tells the timer that the queue
            // now belongs to another one.
            const std::uint64_t generation = connectionGeneration_;
            QTimer::singleShot(chunk.PauseAfterMs, Qt::PreciseTimer, this, [this, generation] {
                if (generation != connectionGeneration_) return;
                outPaused_ = false;
                Flush();
            });
        }
    }
    if (socket_ && closing_ && !outPaused_ && outbox_.empty()) socket_->disconnectFromHost();
}

// Ends the current connection, if any, and resets what belongs to it. The sequence number,
// statistics, silence and flood state carry over to the next.
void SimServer::DropConnection() {
    ++connectionGeneration_;
    if (socket_) {
        // Disconnected before abort, whose signal would otherwise re-enter through OnDisconnected.
        // Deletion is deferred because this can run inside one of the socket's own signals.
        socket_->disconnect(this);
        socket_->abort();
        socket_->deleteLater();
    }
    socket_ = nullptr;
    inbox_.clear();
    outbox_.clear();
    outPaused_ = false;
    closing_ = false;
    answerableSent_ = 0;
    answersReceived_ = 0;
    recordAnswerDue_ = 0;
    takenAsLost_ = 0;
    framesOnConnection_ = 0;
}

void SimServer::OnNewConnection() {
    while (QTcpSocket* incoming = server_.nextPendingConnection()) {
        const QString peer =
            QStringLiteral("%1:%2").arg(incoming->peerAddress().toString()).arg(incoming->peerPort());
        if (started_.elapsed() < std::llround(options_.RefuseSeconds * 1000.0)) {
            Say(QStringLiteral("fault: connection from %1 refused").arg(peer));
            incoming->abort();
            incoming->deleteLater();
            continue;
        }
        if (socket_)
            Say(QStringLiteral("connection from %1 replaces the previous one").arg(peer));
        else
            Say(QStringLiteral("connection from %1").arg(peer));
        DropConnection();
        ++stats_.Connections;
        socket_ = incoming;
        socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(incoming, &QTcpSocket::readyRead, this, [this, incoming] { OnReadyRead(incoming); });
        connect(incoming, &QTcpSocket::disconnected, this, [this, incoming] { OnDisconnected(incoming); });
        Advance();
        if (options_.FloodKind != SimOptions::Flood::None && !floodDone_) {
            StartFlood();
            continue;
        }
        SendLive();
        liveTimer_.start();
    }
}

// A connection made while a flood is running joins it: start time and byte count stay, and only
// the socket's read limit is set anew.
void SimServer::StartFlood() {
    if (!flooding_) {
        flooding_ = true;
        floodStartedMs_ = started_.elapsed();
        floodSent_ = 0;
        Say(QStringLiteral("fault: flood of %1 for %2 s%3")
                .arg(options_.FloodKind == SimOptions::Flood::LiveFrames ? "live frames" : "zero bytes")
                .arg(options_.FloodSeconds)
                .arg(options_.FloodDeaf ? QStringLiteral(", reading nothing") : QString()));
        floodTimer_.start();
    }
    // Qt reads whatever arrives unless its buffer is bounded: one byte, and the rest stays unread.
    if (options_.FloodDeaf) socket_->setReadBufferSize(1);
    OnFloodTimer();
}

// Tops up the socket's queue to FloodQueueBytes, which bounds memory when the peer reads slowly.
// The flood ends by time, even with nobody connected.
void SimServer::OnFloodTimer() {
    if (!flooding_) return;
    const qint64 elapsedMs = started_.elapsed() - floodStartedMs_;
    if (elapsedMs >= std::llround(options_.FloodSeconds * 1000.0)) {
        Say(QStringLiteral("fault: flood over after %1 bytes; connection closed").arg(floodSent_));
        flooding_ = false;
        floodDone_ = true;
        floodTimer_.stop();
        DropConnection();
        return;
    }
    if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState) return;
    qint64 size = FloodQueueBytes - socket_->bytesToWrite();
    // At 10000 bytes per second, 500 ms allow 5000 bytes; with 3000 sent, 2000 remain. Rounding
    // down to whole frames loses nothing, since floodSent_ counts only what was written.
    if (options_.FloodBytesPerSecond > 0.0)
        size = std::min(size,
                        std::llround(options_.FloodBytesPerSecond * double(elapsedMs) / 1000.0) - floodSent_);
    size -= size % FrameSize;
    if (size <= 0) return;
    socket_->write(FloodBytes(size));
    floodSent_ += size;
}

// `size` must be a multiple of FrameSize, as OnFloodTimer ensures, or the last copy would run past
// the buffer. The live frames repeat one reading and differ in their sequence number.
QByteArray SimServer::FloodBytes(qint64 size) {
    if (options_.FloodKind == SimOptions::Flood::ZeroBytes) return QByteArray(size, '\0');
    QByteArray bytes(size, Qt::Uninitialized);
    TelemetryFrame frame = instrument_.LiveFrame();
    for (qint64 at = 0; at < size; at += FrameSize) {
        frame.Sequence = ++sequence_;
        const FrameBytes encoded = EncodeTelemetry(frame);
        std::copy(encoded.begin(), encoded.end(), bytes.data() + at);
    }
    return bytes;
}

void SimServer::OnDisconnected(QTcpSocket* socket) {
    if (socket != socket_) return;
    Say(QStringLiteral("connection closed"));
    DropConnection();
}

// Cuts the byte stream into frames with a valid checksum, leaving an incomplete tail for the next
// read.
void SimServer::OnReadyRead(QTcpSocket* socket) {
    if (socket != socket_) return;
    if (flooding_) {
        // The answers to a flood count for nothing; a deaf flood leaves them in the system.
        if (!options_.FloodDeaf) socket->readAll();
        return;
    }
    inbox_ += socket->readAll();
    std::vector<FrameBytes> frames;
    int at = 0;
    while (inbox_.size() - at >= FrameSize) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(inbox_.constData()) + at;
        if (!FrameChecksumValid(bytes)) {
            ++at; // resynchronise on the next byte
            continue;
        }
        FrameBytes& frame = frames.emplace_back();
        std::copy(bytes, bytes + FrameSize, frame.begin());
        at += FrameSize;
    }
    // The buffer is trimmed before any frame is handled, because handling one can drop the
    // connection and clear it.
    inbox_.remove(0, at);
    for (const FrameBytes& frame : frames) {
        HandleCommand(frame);
        if (socket != socket_) // the answer's effects closed the connection
            return;
    }
}

// Logs every valid frame, even of a foreign type, but counts only command frames as answers.
// Applying the command may free the way for the next record, so that is tried last.
void SimServer::HandleCommand(const FrameBytes& bytes) {
    if (commandLog_.isOpen()) {
        commandLog_.write(HexLine(bytes.data(), FrameSize) + '\n');
        commandLog_.flush();
    }
    if (bytes[0] != CommandFrameType) {
        Say(QStringLiteral("frame of type %1 from the station ignored").arg(bytes[0]));
        return;
    }
    ++stats_.FramesAnswered;
    // The station answers in order, so while frames are taken as lost the next answers are theirs, come
    // late: they must not count for frames sent since, or every later record frame would go out before
    // the answer to the one before it. (Frames really lost cost one more wait for the timeout.)
    if (takenAsLost_ > 0)
        --takenAsLost_;
    else if (answersReceived_ < answerableSent_)
        ++answersReceived_;
    const CommandFrame command = DecodeCommand(bytes.data());
    // Brings the model to the present first, so the command acts on its current state.
    Advance();
    instrument_.ApplyCommand(command);
    // A start takes its first measurement at once.
    Advance();
    MaybeSendRecord();
}

void SimServer::OnLiveTimer() {
    // Passes false because SendLive below shows a new measurement anyway.
    Advance(false);
    if (answersReceived_ < recordAnswerDue_ && started_.elapsed() - recordSentMs_ > AnswerTimeoutMs) {
        // Frames lost on the way (a fault, or a station that drops what it cannot take) would hold the
        // upload for ever; count them as answered and send the record again.
        Say(QStringLiteral("%1 frames not answered; taken as lost").arg(answerableSent_ - answersReceived_));
        // With 20 answerable frames sent and 17 answers in, 3 are taken as lost and the received
        // count becomes 20, which releases the record gate. The next 3 answers then only reduce
        // takenAsLost_.
        takenAsLost_ += answerableSent_ - answersReceived_;
        answersReceived_ = answerableSent_;
    }
    SendLive();
    MaybeSendRecord();
}
