// A raster as a few rectangles per colour, for the vector pictures (SVG,
// PDF): each row is cut into runs of one colour, and a run continues a
// rectangle of the row above when it has the same ends and colour. The
// rectangles of one colour never overlap and, together with the background,
// cover every pixel exactly once, so the picture is the raster's, pixel for
// pixel, in as many shapes as the raster has distinct runs (a few thousand
// for a paving, however many boxes were painted).
#pragma once

#include <functional>
#include <vector>

#include "plot/raster.h"

struct PixelRect2 {
    int x, y, w, h;
};

struct ColourRegion {
    Colour colour;
    std::vector<PixelRect2> rects;
};

// The rectangles of every colour other than `background`, one region per
// colour (the regions never overlap, so their order does not matter). `rowDone(y)` is called after each row
// and stops the work, returning an empty list, when it returns false.
std::vector<ColourRegion> rasterRegions(const Raster& raster, Colour background,
                                        const std::function<bool(int)>& rowDone = {});
