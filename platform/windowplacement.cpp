/*
 * Picks x by trying candidate sides in turn, takes y from the neighbour's top, then clamps both to
 * the available area.
 */
#include "platform/windowplacement.h"

#include <algorithm>

namespace {

constexpr int Gap = 8;

} // namespace

QPoint PlaceBeside(const QRect& beside, const QSize& size, const QRect& available) {
    // QRect::right() is the last pixel inside, so a neighbour covering x 0 to 99 gives 108.
    const int rightX = beside.right() + 1 + Gap;
    const int leftX = beside.left() - Gap - size.width();
    int x = 0;
    if (rightX + size.width() <= available.right() + 1)
        x = rightX;
    else if (leftX >= available.left())
        x = leftX;
    else if (available.right() - beside.right() >= beside.left() - available.left())
        x = available.right() + 1 - size.width();
    else
        x = available.left();
    // The outer max wins, so an oversized window keeps its left edge on screen.
    x = std::max(available.left(), std::min(x, available.right() + 1 - size.width()));
    const int y = std::max(available.top(), std::min(beside.top(), available.bottom() + 1 - size.height()));
    return {x, y};
}
