/*
 * Checks that rasterRegions splits a picture into rectangles grouped by colour, leaving out the
 * background. The main test goes there and back: it paints random rectangles, takes the regions,
 * and has rebuild paint them on a fresh background for same to compare with the source. The other
 * tests cover merging and early stopping.
 */
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <tuple>

#include "plot/regions.h"

namespace {

Raster rebuild(const std::vector<ColourRegion>& regions, int W, int H, Colour background) {
    Raster r(W, H, background);
    for (const ColourRegion& region : regions)
        for (const PixelRect2& p : region.rects)
            for (int y = p.y; y < p.y + p.h; ++y)
                for (int x = p.x; x < p.x + p.w; ++x) {
                    // A pixel already painted no longer shows the background, which reveals an
                    // overlap. This works only while no region has the background colour, so the
                    // caller checks that first.
                    EXPECT_EQ(r.pixel(x, y), background) << "pixel covered twice at " << x << "," << y;
                    r.data()[std::size_t(y) * W + x] = region.colour;
                }
    return r;
}

// Both rasters must have the same size, since only the size of a sets how many pixels are
// compared.
bool same(const Raster& a, const Raster& b) {
    return std::equal(a.data(), a.data() + std::size_t(a.clientWidth()) * a.clientHeight(), b.data());
}

TEST(RasterRegions, CoverEveryPixelOnceWithItsColour) {
    std::mt19937 random(7);
    for (int trial = 0; trial < 20; ++trial) {
        const int W = 1 + int(random() % 60), H = 1 + int(random() % 40);
        Raster r(W, H);
        // Overlapping rectangles, as a paving paints them, and stray pixels.
        for (int i = 0; i < 30; ++i) {
            const Colour c = std::array{colourRed, colourBlue, colourOlive, colourWhite}[random() % 4];
            const int x = int(random() % W), y = int(random() % H);
            // Corners may lie past the edge, so this also relies on clipping.
            r.rectangle(x, y, x + 1 + int(random() % 20), y + 1 + int(random() % 20), c, random() % 2 ? c : colourOlive);
        }
        const auto regions = rasterRegions(r, colourWhite);
        for (const ColourRegion& region : regions) EXPECT_NE(region.colour, colourWhite);
        EXPECT_TRUE(same(rebuild(regions, W, H, colourWhite), r)) << "trial " << trial;
    }
}

TEST(RasterRegions, AreasOfOneColourBecomeFewRectangles) {
    // Thousands of one-pixel boxes that fill a block make one rectangle.
    Raster r(200, 100);
    for (int y = 10; y < 60; ++y)
        for (int x = 20; x < 120; ++x) r.rectangle(x, y, x + 1, y + 1, colourBlue, colourBlue);
    const auto regions = rasterRegions(r, colourWhite);
    ASSERT_EQ(regions.size(), 1u);
    ASSERT_EQ(regions[0].rects.size(), 1u);
    const PixelRect2 p = regions[0].rects[0];
    EXPECT_EQ(std::make_tuple(p.x, p.y, p.w, p.h), std::make_tuple(20, 10, 100, 50));
}

TEST(RasterRegions, StopsWhenAsked) {
    Raster r(10, 10, colourBlue);
    int rows = 0;
    // The callback returns true twice and false on its third call. The result must then be empty,
    // not partial, and no further call may follow.
    EXPECT_TRUE(rasterRegions(r, colourWhite, [&](int) { return ++rows < 3; }).empty());
    EXPECT_EQ(rows, 3);
}

}  // namespace
