#include "swatch.h"
