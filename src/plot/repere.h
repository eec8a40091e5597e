// Plot frames: a world rectangle (x range, y range) tied to a canvas, and the
// painting of two-dimensional boxes into it.
#pragma once

#include <optional>

#include "interval/box.h"
#include "plot/canvas.h"

struct repere {
    interval yRange;
    interval xRange;
    Canvas* paintBox = nullptr;  // not owned; empty until a test binds the frame
};

// Pixel corners of a box as drawBox passes them to the canvas: (X1, Y1) the
// bottom-left corner, (X2, Y2) the top-right one, widened by one pixel to the
// right and upwards.
struct PixelRect {
    int x1, y1, x2, y2;
};

// The world-to-pixel map with single-precision factors:
//   sx = W / Width(xRange), ox = -sx * lower(xRange), sy = -(H / Width(yRange)),
//   oy = -sy * upper(yRange), each rounded to float;
//   X1 = trunc(sx*lo(x) + ox), Y1 = trunc(sy*lo(y) + oy),
//   X2 = trunc(sx*hi(x) + ox + 1), Y2 = trunc(sy*hi(y) + oy - 1).
// A range of zero width maps to the whole extent of the plot in that
// direction. A range or box bound that is not finite, or a factor too large
// for a float, gives no rectangle. Pixel values beyond the int range saturate.
std::optional<PixelRect> boxToPixels(const interval& xRange, const interval& yRange, int W, int H, const box& b);

// Paints b into the frame's canvas (nothing for an empty box or an unbound
// frame).
void drawBox(const repere& frame, const box& b, Colour brush, Colour pen);
// Whitens the whole canvas of the frame.
void clear(const repere& frame);
