#include "tcolor.h"
