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

// The world-to-pixel map of a frame on a W x H canvas:
//   x_pixel = (x - lower(xRange)) / Width(xRange) * W
//   y_pixel = (upper(yRange) - y) / Width(yRange) * H
// computed in double precision from the distance to the range's own bound,
// so that a range far from 0 (say 123456788 to 123456793) or of any finite
// width (up to 1e300 and beyond) fills the plot. Then
//   X1 = trunc(x_pixel(lo(x))), Y1 = trunc(y_pixel(lo(y))),
//   X2 = trunc(x_pixel(hi(x)) + 1), Y2 = trunc(y_pixel(hi(y)) - 1),
// trunc dropping the fraction. The range's own bounds map exactly to 0 and W
// (H and 0). A range of zero width maps to the whole extent of the plot in
// that direction. A range or box bound that is not finite gives no
// rectangle. Pixel values beyond the int range saturate.
std::optional<PixelRect> boxToPixels(const interval& xRange, const interval& yRange, int W, int H, const box& b);

// The world coordinates that the pointer probe reads at pixel column X of a
// plot W pixels wide, and at pixel row Y of a plot H pixels high: column 0
// reads the range's lower bound, column W - 1 its upper bound; row 0 reads
// the upper bound, row H - 1 the lower one. The ranges are those the frame
// draws, so reversed bounds read as they are drawn.
double columnToWorld(const interval& xRange, double X, int W);
double rowToWorld(const interval& yRange, double Y, int H);

// Paints b into the frame's canvas (nothing for an empty box or an unbound
// frame).
void drawBox(const repere& frame, const box& b, Colour brush, Colour pen);
// Whitens the whole canvas of the frame.
void clear(const repere& frame);
