/*
 * Paints boxes into a grid of pixels stored row by row: each rectangle is clipped to the grid,
 * then filled one row at a time, its border in the pen colour and its inside in the brush.
 */
#include "plot/raster.h"

#include <algorithm>

Raster::Raster(int width, int height, Colour fill)
    : width_(std::max(0, width)), height_(std::max(0, height)),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), fill) {}

void Raster::fill(Colour c) { std::fill(pixels_.begin(), pixels_.end(), c); }

void Raster::rectangle(int x1, int y1, int x2, int y2, Colour brush, Colour pen) {
    // Area covered: columns left..right and rows top..bottom, inclusive.
    const long long left = std::min(x1, x2), right = static_cast<long long>(std::max(x1, x2)) - 1;
    const long long top = std::min(y1, y2), bottom = static_cast<long long>(std::max(y1, y2)) - 1;
    if (right < left || bottom < top) return;
    // The unclipped edges are kept beside the clipped ones, so a border outside the grid is not
    // drawn at the grid's edge: left = -3 gives cl = 0, and on inner rows column 0 gets the brush.
    const long long cl = std::max(left, 0LL), cr = std::min(right, static_cast<long long>(width_) - 1);
    const long long ct = std::max(top, 0LL), cb = std::min(bottom, static_cast<long long>(height_) - 1);
    if (cr < cl || cb < ct) return;
    for (long long y = ct; y <= cb; ++y) {
        Colour* row = pixels_.data() + y * width_;
        if (y == top || y == bottom) {
            std::fill(row + cl, row + cr + 1, pen);
            continue;
        }
        std::fill(row + cl, row + cr + 1, brush);
        if (left >= 0 && left < width_) row[left] = pen;
        if (right >= 0 && right < width_) row[right] = pen;
    }
}
