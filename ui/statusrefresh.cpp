#include "statusrefresh.h"
