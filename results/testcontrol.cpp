#include "results/testcontrol.h"

#include "link/devicestate.h"
#include "results/resultsfile.h"

void RequestTestStart(LineListView* list) {
    ResetResultsList(list);
    if (DevState.Task.TaskDiv5)
        DevState.Requests.ReqDiv5On = true;
    else
        DevState.Requests.ReqDiv5Off = true;
    if (DevState.Task.TaskDiv25)
        DevState.Requests.ReqDiv25On = true;
    else
        DevState.Requests.ReqDiv25Off = true;
    if (DevState.Task.TaskDiv125)
        DevState.Requests.ReqDiv125On = true;
    else
        DevState.Requests.ReqDiv125Off = true;
    DevState.Requests.ReqStart = true;
}

void RequestTestStop() {
    // The file stays while the instrument still holds records of the test: the receive loop drops the
    // name once it holds none and no test runs.
    DevState.Requests.ReqStop = true;
    DevState.Requests.ReqDiv5Off = true;
    DevState.Requests.ReqDiv25Off = true;
    DevState.Requests.ReqDiv125Off = true;
}
