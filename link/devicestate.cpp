#include "devicestate.h"

DeviceState DevState;

double AdcToVolts(std::uint16_t reading) {
    DevState.Scratch = static_cast<float>(reading);
    float coefficient;
    if (DevState.Div5On)
        coefficient = DevState.UScaleDev[1];
    else if (DevState.Div25On)
        coefficient = DevState.UScaleDev[2];
    else if (DevState.Div125On)
        coefficient = DevState.UScaleDev[3];
    else
        coefficient = DevState.UScaleDev[0];
    if (coefficient > 0.0f) return static_cast<double>(DevState.Scratch) / static_cast<double>(coefficient);
    return 0.0;
}

double VoltsToAdc(float volts) {
    float coefficient;
    if (DevState.TaskDiv5)
        coefficient = DevState.UScaleDev[1];
    else if (DevState.TaskDiv25)
        coefficient = DevState.UScaleDev[2];
    else if (DevState.TaskDiv125)
        coefficient = DevState.UScaleDev[3];
    else
        coefficient = DevState.UScaleDev[0];
    return static_cast<double>(volts) * static_cast<double>(coefficient);
}
