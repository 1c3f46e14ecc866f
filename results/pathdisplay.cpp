#include "pathdisplay.h"
