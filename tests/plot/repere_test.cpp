#include <gtest/gtest.h>

#include <limits>

#include "plot/raster.h"
#include "plot/recorder.h"
#include "plot/repere.h"

namespace {

box B2(double a, double b, double c, double d) {
    box r(2);
    r.item(1) = interval(a, b);
    r.item(2) = interval(c, d);
    return r;
}

repere frame(Canvas& canvas, double x0, double x1, double y0, double y1) {
    repere f;
    f.paintBox = &canvas;
    f.xRange = interval(x0, x1);
    f.yRange = interval(y0, y1);
    return f;
}

// The columns and rows that hold a colour other than white.
struct Extent {
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
};
Extent painted(const Raster& r) {
    Extent e;
    for (int y = 0; y < r.clientHeight(); ++y)
        for (int x = 0; x < r.clientWidth(); ++x)
            if (r.pixel(x, y) != colourWhite) {
                e.left = std::min(e.left, x);
                e.right = std::max(e.right, x);
                e.top = std::min(e.top, y);
                e.bottom = std::max(e.bottom, y);
            }
    return e;
}

TEST(Repere, BoxCoversTheExpectedPixels) {
    Raster r(500, 360);
    RecordingCanvas rec(500, 360);
    TeeCanvas both(r, rec);
    const repere f = frame(both, 0, 10, 0, 10);
    drawBox(f, B2(2, 4, 2, 4), colourRed, colourOlive);
    ASSERT_EQ(rec.ops().size(), 1u);
    const RectangleOp& op = rec.ops()[0];
    EXPECT_EQ(op.x1, 100);
    EXPECT_EQ(op.y1, 288);
    EXPECT_EQ(op.x2, 201);
    EXPECT_EQ(op.y2, 215);
    const Extent e = painted(r);
    EXPECT_EQ(e.left, 100);
    EXPECT_EQ(e.right, 200);
    EXPECT_EQ(e.top, 215);
    EXPECT_EQ(e.bottom, 287);
    // Outline in the pen colour, inside in the brush colour.
    EXPECT_EQ(r.pixel(100, 250), colourOlive);
    EXPECT_EQ(r.pixel(200, 250), colourOlive);
    EXPECT_EQ(r.pixel(150, 215), colourOlive);
    EXPECT_EQ(r.pixel(150, 287), colourOlive);
    EXPECT_EQ(r.pixel(150, 250), colourRed);
}

TEST(Repere, TruncatesTowardZero) {
    // x = -0.006 maps to pixel -0.6 on [0, 10] over 1000 columns: trunc gives 0.
    const auto p = boxToPixels(interval(0, 10), interval(0, 10), 1000, 100, B2(-0.006, 1, 0, 1));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->x1, 0);
}

TEST(Repere, EmptyBoxAndUnboundFrameDrawNothing) {
    RecordingCanvas rec(10, 10);
    const repere f = frame(rec, 0, 1, 0, 1);
    box e = B2(0, 1, 0, 1);
    e.empty = true;
    drawBox(f, e, colourRed, colourRed);
    EXPECT_TRUE(rec.ops().empty());
    repere unbound;
    drawBox(unbound, B2(0, 1, 0, 1), colourRed, colourRed);
    clear(unbound);
}

TEST(Repere, WipingTheFullRangesCoversThePlot) {
    Raster r(497, 361, colourBlue);
    const repere f = frame(r, -1, 4, 0, 0.1);
    box all(2);
    all.item(1) = f.xRange;
    all.item(2) = f.yRange;
    drawBox(f, all, colourWhite, colourWhite);
    EXPECT_EQ(painted(r).right, -1);
}

TEST(Repere, ZeroWidthRangeSpansThePlotAndNonFiniteDrawsNothing) {
    Raster r(50, 40);
    const repere flatY = frame(r, 0, 10, 3, 3);
    drawBox(flatY, B2(2, 4, 3, 3), colourBlue, colourBlue);
    const Extent e = painted(r);
    EXPECT_EQ(e.top, 0);
    EXPECT_EQ(e.bottom, 39);
    EXPECT_EQ(e.left, 10);

    RecordingCanvas rec(50, 40);
    const double inf = std::numeric_limits<double>::infinity();
    drawBox(frame(rec, 0, inf, 0, 1), B2(0, 1, 0, 1), colourRed, colourRed);
    drawBox(frame(rec, 0, 1, 0, 1), B2(0, inf, 0, 1), colourRed, colourRed);
    drawBox(frame(rec, 0, 1e-300, 0, 1), B2(0, 1e-301, 0, 1), colourRed, colourRed);  // factor beyond float
    EXPECT_TRUE(rec.ops().empty());
}

TEST(Repere, FarAwayBoxesSaturateAndClip) {
    Raster r(20, 20);
    const repere f = frame(r, 0, 1, 0, 1);
    drawBox(f, B2(-1e300, 1e300, -1e300, 1e300), colourRed, colourRed);
    EXPECT_EQ(r.pixel(10, 10), colourRed);
}

TEST(Repere, ClearWhitensTheWholeCanvas) {
    Raster r(30, 20, colourBlue);
    clear(frame(r, 0, 1, 0, 1));
    EXPECT_EQ(painted(r).right, -1);
}

}  // namespace
