#pragma once

#include "sim/instrument.h"
#include "sim/simoptions.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>
#include <random>

class QTcpSocket;

// The instrument as a TCP server: one station at a time, everything driven by the event loop.
// Live frames go out every period; stored records go out one at a time, each as soon as the previous
// record frame has been answered, and leave the EEPROM when an answer echoes their index.
class SimServer : public QObject {
    Q_OBJECT
public:
    struct Stats {
        std::uint64_t FramesSent = 0;
        std::uint64_t FramesAnswered = 0;
        std::uint64_t RecordsStored = 0;
        std::uint64_t RecordsAcknowledged = 0;
        std::uint64_t Connections = 0;
    };

    // A frame split by --split is held back this long before its second part.
    static constexpr int SplitPauseMs = 30;
    // A record frame not answered within this time is taken as lost, so the upload goes on.
    static constexpr int AnswerTimeoutMs = 1000;
    // A flood tops up what waits to be written every few milliseconds, never past this much, so the
    // simulator itself stays small when the station does not keep up.
    static constexpr int FloodTickMs = 5;
    static constexpr qint64 FloodQueueBytes = 1 << 20;

    explicit SimServer(const SimOptions& options, QObject* parent = nullptr);
    ~SimServer() override;

    // Listens and starts the clock. On failure `error` says why.
    bool Start(QString& error);
    std::uint16_t Port() const;
    Stats Statistics() const;
    QString Summary() const;
    Instrument& Model() { return instrument_; }

    // Where --verbose lines and the summary go; stderr unless replaced (tests capture them).
    std::function<void(const QString& line)> Log;

private:
    struct Chunk {
        QByteArray Bytes;
        int PauseAfterMs = 0;
    };

    std::int64_t ElapsedTicks() const;
    void Say(const QString& line);
    // Brings the model up to the present; a measurement then shows in a live frame at once unless the
    // caller sends one itself.
    void Advance(bool showMeasurementNow = true);
    void HandleEvents(bool showMeasurementNow = true);
    void ArmModelTimer();
    bool CanSend();
    void SendLive();
    void MaybeSendRecord();
    // One write: the frame due, then any further frames in the same write.
    void SendFrame(const TelemetryFrame& frame, const std::vector<TelemetryFrame>& more = {});
    QByteArray EncodeWithFaults(TelemetryFrame frame, bool& answerable);
    bool Chance(double rate);
    void Flush();
    void OnNewConnection();
    void OnReadyRead(QTcpSocket* socket);
    void OnDisconnected(QTcpSocket* socket);
    void OnLiveTimer();
    void HandleCommand(const FrameBytes& bytes);
    void DropConnection();
    void StartFlood();
    void OnFloodTimer();
    QByteArray FloodBytes(qint64 size);

    SimOptions options_;
    Instrument instrument_;
    QTcpServer server_;
    QElapsedTimer started_;
    QTimer liveTimer_;
    QTimer modelTimer_;
    QTimer floodTimer_;
    QFile commandLog_;
    std::mt19937_64 faults_;

    QPointer<QTcpSocket> socket_;
    std::uint64_t connectionGeneration_ = 0;
    QByteArray inbox_;
    std::deque<Chunk> outbox_;
    bool outPaused_ = false;
    bool closing_ = false;
    std::uint64_t answerableSent_ = 0;  // frames sent on this connection with a correct checksum
    std::uint64_t answersReceived_ = 0; // command frames received on this connection
    std::uint64_t recordAnswerDue_ = 0; // the answer number that answers the last record frame
    std::uint64_t takenAsLost_ = 0;     // frames counted as answered whose late answers may still come
    qint64 recordSentMs_ = 0;
    std::uint64_t framesOnConnection_ = 0;

    std::uint16_t sequence_ = 0;
    std::uint64_t writes_ = 0;
    bool clockRestarted_ = false;
    bool silenceStarted_ = false;
    qint64 silentUntilMs_ = -1;
    qint64 lastLiveFrameMs_ = -1000000;
    bool flooding_ = false;
    bool floodDone_ = false;
    qint64 floodStartedMs_ = 0;
    qint64 floodSent_ = 0;
    Stats stats_;
};
