#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// Everything the simulator can be told on its command line. The defaults here are the ones --help shows.
struct SimOptions {
    QString ListenAddress = QStringLiteral("127.0.0.1");
    int Port = 5003;
    double Speed = 1.0;
    std::optional<std::int64_t> ClockStart; // unset: 0, or just after the preloaded records
    int PeriodMs = 100;
    double MeasPeriodSeconds = 60.0;
    double InitSeconds = 1.0;

    double V0 = 2.2;
    double VInf = 1.2;
    double TauSeconds = 3600.0;
    double NoiseVolts = 0.002;
    bool KeyOpen = false;

    int EepromCapacity = 1040;
    int Preload = 0;

    double JunkRate = 0.0;
    double SplitRate = 0.0;
    double BadChecksumRate = 0.0;
    double Type2Rate = 0.0;
    double Seq0Rate = 0.0;
    int BurstEvery = 0;
    int RecordBurst = 1;
    int ClockRestartAfter = 0;
    int SilenceAfter = 0;
    double SilenceSeconds = 0.0;
    int CloseEvery = 0;
    int BufferOverflowAfter = 0;
    double RefuseSeconds = 0.0;
    // A hostile peer rather than an instrument for FloodSeconds from the first connection: it sends nothing
    // but FloodKind bytes, as fast as the connection takes them or FloodBytesPerSecond, reading nothing
    // when FloodDeaf; then it closes the connection and serves the next one as the instrument.
    enum class Flood { None, LiveFrames, ZeroBytes };
    Flood FloodKind = Flood::None;
    double FloodSeconds = 0.0;
    double FloodBytesPerSecond = 0.0; // 0: as fast as the connection takes them
    bool FloodDeaf = false;
    std::uint64_t Seed = 1;

    bool Verbose = false;
    QString LogCommandsFile;
};

enum class SimOptionsResult { Run, Help, Error };

// Parses a full argument list (program name first). On Help, `message` holds the help text; on Error, a
// one-line description of what is wrong.
SimOptionsResult ParseSimOptions(const QStringList& arguments, SimOptions& options, QString& message);
