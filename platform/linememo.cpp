#include "linememo.h"
