#include "analysis/projectionband.h"

std::vector<ProjectionBandPoint> ProjectionBand(const Projection& /*p*/, double /*fromDays*/,
                                                double /*toDays*/, int /*points*/) {
    // The curve is not kept whole in the projection yet: nothing is drawn rather than a guess.
    return {};
}
