/*
 * Refuses each call without touching the image or the size.
 */
#include "tests/chart/svgdrawing.h"

bool DrawSvgFile(const QString&, QImage&, QSize&) {
    return false;
}
