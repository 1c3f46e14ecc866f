#pragma once

#include <QString>

#include <array>
#include <cstdint>

// Why records wait in the instrument: no results file chosen, it cannot be written, or another station
// holds it.
enum class RecordWait : std::uint8_t { None, NoFile, SaveFailed, FileBusy };

// The one shared record of the station, in parts by who writes them. Read and written on the GUI thread
// only; tests reset it with `DevState = DeviceState{}`.
struct DeviceState {
    // What the last frame reported, and what the receive loop works out from the frames: the receive
    // loop alone writes these.
    struct InstrumentReport {
        std::uint8_t StatusFlags1 = 0;
        std::uint8_t StatusFlags2 = 0;
        std::uint8_t DevMode = 0;
        std::int64_t DevTicks = 0;
        std::int64_t MeasPeriod = 0;
        std::uint16_t AdcU = 0;
        std::uint16_t EeRecCount = 0;
        std::int64_t TEndDev = 0;
        std::uint16_t UEndDev = 0;
        bool EeFull80 = false;
        bool EeOverflow = false;
        bool EeBufOverflow = false;
        std::array<float, 4> UScaleDev{625.0f, 125.0f, 25.0f, 5.0f};
        bool Div5On = false;
        bool Div25On = false;
        bool Div125On = false;
        bool KeyUOn = false;
        bool TestRunning = false;
        // The largest count of records held since the instrument last held none: the upload's progress.
        std::uint16_t EeRecCountMax = 0;
        std::uint32_t AdcUShown = 0;
        float UShown = 0.0f;
        // The pace of the live frames.
        std::int64_t PrevTicks = 0;
        float FramePeriod = 0.0f;
        std::uint8_t PeriodRingPos = 0;
        std::array<float, 32> PeriodRing{};
        float FramePeriodAvg = 0.0f;
    };
    InstrumentReport Telemetry;

    // The operator's one-shot requests: set by the buttons, cleared by the command frame that carries them.
    struct OneShotRequests {
        bool ReqKeyOn = false;
        bool ReqKeyOff = false;
        bool ReqDiv5On = false;
        bool ReqDiv5Off = false;
        bool ReqDiv25On = false;
        bool ReqDiv25Off = false;
        bool ReqDiv125On = false;
        bool ReqDiv125Off = false;
        bool ReqUScale = false;
        bool ReqUScale5 = false;
        bool ReqUScale25 = false;
        bool ReqUScale125 = false;
        bool ReqStart = false;
        bool ReqStop = false;
    };
    OneShotRequests Requests;

    // What every command frame sends: the task and the coefficients, from the operator's entries (the
    // status refresh writes them).
    struct TaskToSend {
        bool TaskDiv5 = false;
        bool TaskDiv25 = false;
        bool TaskDiv125 = false;
        std::uint16_t TaskUEnd = 890;
        std::int64_t TaskTEnd = 100000;
        std::array<float, 4> UScaleSet{625.0f, 125.0f, 25.0f, 5.0f};
    };
    TaskToSend Task;

    // The link's supervision and the upload of records: the receive loop, the watchdog and the results
    // file write these.
    struct LinkAndUpload {
        bool LinkAlive = false;
        std::uint8_t SilenceCount = 25;
        std::uint16_t SeqFloor = 0;
        std::uint16_t RecIndex = 0;
        // A record has been taken in this run (RecIndex is the index of the last one).
        bool LastRecordTaken = false;
        // The last data line of the results file as loaded: the first record of a run whose line equals
        // it was taken before the station restarted, its acknowledgement lost.
        QString LastStoredLine;
        // Why the last record could not be kept; it waits in the instrument, and the window says so
        // until a record is stored again or the instrument holds none.
        RecordWait RecordWaitReason = RecordWait::None;
        static constexpr int RxBufferSize = 8192;
        std::array<std::uint8_t, RxBufferSize> RxBuffer{};
    };
    LinkAndUpload Link;

    // The chart's colours, chosen by the operator and kept in the settings file.
    struct ChartColours {
        std::uint32_t ChartBackColor = 0x000000;
        std::uint32_t ChartGridColor = 0x808080;
        std::uint32_t ChartLineColor = 0x00FF00;
    };
    ChartColours Appearance;

    // The working folder and the results file.
    struct StationFiles {
        QString WorkDir;
        QString SelfRezFileName;
        bool FileArmed = false;
    };
    StationFiles Files;
};

extern DeviceState DevState;

// Volts for an ADC reading, by the coefficient of the divider the instrument reports switched in.
// Returns 0 when that coefficient is not greater than 0 (including NaN).
double AdcToVolts(std::uint16_t reading);

// ADC units for a voltage, by the coefficient of the divider the chosen range uses. No check.
double VoltsToAdc(float volts);
