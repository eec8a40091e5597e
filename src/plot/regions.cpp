/*
 * Sweeps a raster from top to bottom and merges equal runs of neighbouring rows into rectangles
 * grouped by colour. Rectangles that may still grow wait in one list; each row moves those it
 * continues to the next list and emits the rest.
 */
#include "plot/regions.h"

#include <unordered_map>

namespace {

struct OpenRect {
    int x0, x1;  // columns x0..x1-1
    Colour colour;
    int top;
};

}  // namespace

std::vector<ColourRegion> rasterRegions(const Raster& raster, Colour background,
                                        const std::function<bool(int)>& rowDone) {
    const int W = raster.clientWidth(), H = raster.clientHeight();
    std::vector<ColourRegion> regions;
    std::unordered_map<Colour, std::size_t> regionOf;
    auto emit = [&](const OpenRect& r, int bottom) {
        auto [it, added] = regionOf.try_emplace(r.colour, regions.size());
        if (added) regions.push_back({r.colour, {}});
        regions[it->second].rects.push_back({r.x0, r.top, r.x1 - r.x0, bottom - r.top});
    };
    std::vector<OpenRect> open, next;  // sorted by x0
    for (int y = 0; y < H; ++y) {
        const Colour* row = raster.data() + static_cast<std::size_t>(y) * W;
        next.clear();
        std::size_t k = 0;  // walks `open` alongside the row
        for (int x = 0; x < W;) {
            const Colour c = row[x];
            int end = x + 1;
            while (end < W && row[end] == c) ++end;
            if (c != background) {
                while (k < open.size() && open[k].x0 < x) emit(open[k++], y);
                // Only an exact match continues. With one colour in columns 2..5 of rows 0 and 1
                // and columns 2..6 of row 2, row 2 emits {2, 0, 4, 2} and opens a new rectangle.
                if (k < open.size() && open[k].x0 == x && open[k].x1 == end && open[k].colour == c)
                    next.push_back(open[k++]);
                else
                    next.push_back({x, end, c, y});
            }
            x = end;
        }
        while (k < open.size()) emit(open[k++], y);
        open.swap(next);
        if (rowDone && !rowDone(y)) return {};
    }
    // What is still open reaches the last row, so it ends at H.
    for (const OpenRect& r : open) emit(r, H);
    return regions;
}
