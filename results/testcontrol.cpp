#include "testcontrol.h"

#include "devicestate.h"
#include "resultsfile.h"

void RequestTestStart(LineListView* list) {
    ResetResultsList(list);
    if (DevState.TaskDiv5)
        DevState.ReqDiv5On = true;
    else
        DevState.ReqDiv5Off = true;
    if (DevState.TaskDiv25)
        DevState.ReqDiv25On = true;
    else
        DevState.ReqDiv25Off = true;
    if (DevState.TaskDiv125)
        DevState.ReqDiv125On = true;
    else
        DevState.ReqDiv125Off = true;
    DevState.ReqStart = true;
}

void RequestTestStop() {
    // The file stays while the instrument still holds records of the test: the receive loop drops the
    // name once it holds none and no test runs.
    DevState.ReqStop = true;
    DevState.ReqDiv5Off = true;
    DevState.ReqDiv25Off = true;
    DevState.ReqDiv125Off = true;
}
