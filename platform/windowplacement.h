#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where a window of `size` stands beside `beside` (both frames, in screen coordinates) without covering
// it: to its right, top edges level, when the screen's `available` area has room there; else to its
// left; else on the side with more room, as little over it as the screen allows. Always within the
// screen where the window fits on it.
QPoint PlaceBeside(const QRect& beside, const QSize& size, const QRect& available);
