#include "chart/chartsvg.h"

// A build without Qt Svg: no SVG pictures, and the picture dialog does not offer them.
bool SvgPicturesAvailable() {
    return false;
}

bool WriteSvgPicture(ChartWidget&, QIODevice&) {
    return false;
}
