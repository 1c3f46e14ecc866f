#include "link/devicestate.h"

DeviceState DevState;

double AdcToVolts(std::uint16_t reading) {
    const DeviceState::InstrumentReport& t = DevState.Telemetry;
    // The reading passes through single precision (exact for 16 bits) and is divided by the
    // single-precision coefficient in double: the volts shown and written are exactly these.
    const float value = static_cast<float>(reading);
    float coefficient;
    if (t.Div5On)
        coefficient = t.UScaleDev[1];
    else if (t.Div25On)
        coefficient = t.UScaleDev[2];
    else if (t.Div125On)
        coefficient = t.UScaleDev[3];
    else
        coefficient = t.UScaleDev[0];
    if (coefficient > 0.0f) return static_cast<double>(value) / static_cast<double>(coefficient);
    return 0.0;
}

double VoltsToAdc(float volts) {
    const DeviceState::TaskToSend& task = DevState.Task;
    const std::array<float, 4>& coefficients = DevState.Telemetry.UScaleDev;
    float coefficient;
    if (task.TaskDiv5)
        coefficient = coefficients[1];
    else if (task.TaskDiv25)
        coefficient = coefficients[2];
    else if (task.TaskDiv125)
        coefficient = coefficients[3];
    else
        coefficient = coefficients[0];
    return static_cast<double>(volts) * static_cast<double>(coefficient);
}
