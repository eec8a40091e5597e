#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <filesystem>
#include <limits>
#include <vector>

#include "injectivity/paint.h"
#include "injectivity/presets.h"
#include "injectivity/test_run.h"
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
    EXPECT_TRUE(rec.ops().empty());
}

TEST(Repere, TheRangesOwnBoundsMapToTheEdges) {
    // Bounds whose scale is not a short binary fraction still land on the
    // plot's edges, so that the widened outline of a box at the upper end
    // falls outside the plot.
    for (const auto& [lo, hi] : {std::pair{0.1, 0.7}, {-1.0 / 3, 2.0 / 3}, {123456788.1, 123456792.9}}) {
        const auto p = boxToPixels(interval(lo, hi), interval(lo, hi), 497, 361, B2(lo, hi, lo, hi));
        ASSERT_TRUE(p);
        EXPECT_EQ(p->x1, 0);
        EXPECT_EQ(p->x2, 498);
        EXPECT_EQ(p->y1, 361);
        EXPECT_EQ(p->y2, -1);
    }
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

// ---- Today's pixels, and far domains ----------------------------------------

// The frame map as it was: single-precision scale factors and offsets.
std::optional<PixelRect> legacyBoxToPixels(const interval& xRange, const interval& yRange, int W, int H,
                                           const box& b) {
    const auto toFloat = [](double v, float& out) {
        if (!std::isfinite(v) || std::fabs(v) > FLT_MAX) return false;
        out = static_cast<float>(v);
        return true;
    };
    const auto trunc = [](double v) {
        if (v >= 2147483647.0) return INT_MAX;
        if (v <= -2147483648.0) return INT_MIN;
        return static_cast<int>(v);
    };
    const interval& x = b.item(1);
    const interval& y = b.item(2);
    const double wx = Width(xRange), wy = Width(yRange);
    PixelRect r{};
    float sx, ox, sy, oy;
    if (!toFloat(W / wx, sx) || !toFloat(-static_cast<double>(sx) * xRange.lower(), ox)) return std::nullopt;
    if (!toFloat(-(H / wy), sy) || !toFloat(-static_cast<double>(sy) * yRange.upper(), oy)) return std::nullopt;
    r.x1 = trunc(static_cast<double>(sx) * x.lower() + static_cast<double>(ox));
    r.x2 = trunc(static_cast<double>(sx) * x.upper() + static_cast<double>(ox) + 1);
    r.y1 = trunc(static_cast<double>(sy) * y.lower() + static_cast<double>(oy));
    r.y2 = trunc(static_cast<double>(sy) * y.upper() + static_cast<double>(oy) - 1);
    return r;
}

struct ClassifiedBox {
    box b;
    BoxClass cls;
};
class Collect : public BoxSink {
public:
    void classified(const box& b, BoxClass cls) override { boxes.push_back({b, cls}); }
    std::vector<ClassifiedBox> boxes;
};

// The classified boxes of a test run, in paint order.
std::vector<ClassifiedBox> pave(const std::string& f1, const std::string& f2, const std::string& xInf,
                                const std::string& xSup, const std::string& yInf, const std::string& ySup,
                                double eps) {
    TestInputs in;
    in.f1 = f1;
    in.f2 = f2;
    in.xInf = xInf;
    in.xSup = xSup;
    in.yInf = yInf;
    in.ySup = ySup;
    in.precision = eps;
    in.texDir = (std::filesystem::temp_directory_path() / "korrim-plot-tests").string();
    std::filesystem::create_directories(in.texDir);
    TestRun run(in);
    EXPECT_TRUE(run.prepare()) << run.refusal();
    Collect sink;
    EXPECT_EQ(run.pave(sink).status, RunStatus::Completed);
    return std::move(sink.boxes);
}

// Paints a paving into a raster the way a test does: the frame's own ranges
// in white, then every box in order.
Raster paint(const std::vector<ClassifiedBox>& boxes, const interval& xr, const interval& yr, int W, int H) {
    Raster r(W, H, colourBlue);
    repere f;
    f.paintBox = &r;
    f.xRange = xr;
    f.yRange = yr;
    wipeFrame(f);
    for (const ClassifiedBox& c : boxes) paintClassified(f, c.b, c.cls, TestMode::PlaneMap);
    return r;
}

bool sameRaster(const Raster& a, const Raster& b) {
    if (a.clientWidth() != b.clientWidth() || a.clientHeight() != b.clientHeight()) return false;
    return std::equal(a.data(), a.data() + std::size_t(a.clientWidth()) * a.clientHeight(), b.data());
}

TEST(RepereToday, TheDocumentedExampleAndThePresetsKeepTheirPixels) {
    // Every rectangle of each example's paving at the default precision, and
    // of its wipe, is the one the single-precision map gave on the plot size
    // the window had and the tool still has (497 x 361); the documented
    // example is a 500 x 360 plot of [0, 10] x [0, 10] with the box
    // [2, 4] x [2, 4].
    struct Case {
        Preset preset;
        std::vector<ClassifiedBox> boxes;
        int W, H;
    };
    std::vector<Case> cases;
    for (const Preset& p : {spiralPreset(), mPreset(), ribbonPreset()})
        cases.push_back({p, pave(p.f1, p.f2, p.xInf, p.xSup, p.yInf, p.ySup, 0.01), 497, 361});
    cases.push_back({Preset{"example", "", "", "0", "10", "0", "10"}, {{B2(2, 4, 2, 4), BoxClass::Proven}}, 500, 360});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset.name);
        ASSERT_FALSE(c.boxes.empty());
        const interval xr(std::stod(c.preset.xInf), std::stod(c.preset.xSup));
        const interval yr(std::stod(c.preset.yInf), std::stod(c.preset.ySup));
        box all(2);
        all.item(1) = xr;
        all.item(2) = yr;
        std::vector<box> painted{all};
        for (const ClassifiedBox& b : c.boxes) painted.push_back(b.b);
        for (const box& b : painted) {
            const auto now = boxToPixels(xr, yr, c.W, c.H, b), then = legacyBoxToPixels(xr, yr, c.W, c.H, b);
            ASSERT_TRUE(now && then);
            ASSERT_EQ(std::tie(now->x1, now->y1, now->x2, now->y2), std::tie(then->x1, then->y1, then->x2, then->y2))
                << "box [" << b.item(1).lower() << ", " << b.item(1).upper() << "] x [" << b.item(2).lower() << ", "
                << b.item(2).upper() << "]";
        }
        EXPECT_TRUE(sameRaster(paint(c.boxes, xr, yr, c.W, c.H), [&] {
            Raster r(c.W, c.H);
            for (const box& b : painted) {
                const auto p = legacyBoxToPixels(xr, yr, c.W, c.H, b);
                const bool wipe = &b == &painted.front();
                const bool proven = !wipe && c.boxes[std::size_t(&b - &painted.front() - 1)].cls == BoxClass::Proven;
                r.rectangle(p->x1, p->y1, p->x2, p->y2, wipe ? colourWhite : proven ? colourRed : colourBlue,
                            wipe ? colourWhite : proven ? colourOlive : colourBlue);
            }
            return r;
        }()));
    }
}

// Columns (or rows) of a raster in which some pixel is still white.
std::vector<int> whiteColumns(const Raster& r) {
    std::vector<int> out;
    for (int x = 0; x < r.clientWidth(); ++x)
        for (int y = 0; y < r.clientHeight(); ++y)
            if (r.pixel(x, y) == colourWhite) {
                out.push_back(x);
                break;
            }
    return out;
}

// Shifts every box of a paving by dx along x (exactly, for these numbers).
std::vector<ClassifiedBox> shifted(std::vector<ClassifiedBox> boxes, double dx) {
    for (ClassifiedBox& c : boxes) {
        const double lo = c.b.item(1).lower() + dx, hi = c.b.item(1).upper() + dx;
        EXPECT_EQ(lo - dx, c.b.item(1).lower());
        c.b.item(1) = interval(lo, hi);
    }
    return boxes;
}

TEST(RepereFar, AShiftedDomainGivesTheSamePictureColumnByColumn) {
    // The Ribbon's paving moved along x: the picture must not move with it,
    // and no column may stay white.
    const Preset& ribbon = ribbonPreset();
    const auto boxes = pave(ribbon.f1, ribbon.f2, ribbon.xInf, ribbon.xSup, ribbon.yInf, ribbon.ySup, 0.01);
    const interval yr(0, 0.1);
    const Raster home = paint(boxes, interval(-1, 4), yr, 497, 361);
    EXPECT_TRUE(whiteColumns(home).empty());
    for (double shift : {1e6, 123456789.0, 1e9 + 0.5}) {
        SCOPED_TRACE(shift);
        const Raster far = paint(shifted(boxes, shift), interval(-1 + shift, 4 + shift), yr, 497, 361);
        EXPECT_TRUE(whiteColumns(far).empty());
        EXPECT_TRUE(sameRaster(home, far));
    }
}

TEST(RepereFar, HugeAndTinyRangesFillThePlot) {
    // Halves of the domain, the left one proven: the border between red and
    // blue runs down the middle column whatever the scale of the range.
    const double big = std::numeric_limits<double>::max();
    struct Case {
        double lo, hi;
    };
    for (const Case& c : {Case{0, 1e300}, Case{-1e300, 1e300}, Case{-big, big}, Case{1, 1 + 1e-12},
                          Case{-1e-300, 1e-300}, Case{1e300, 1.5e300}}) {
        SCOPED_TRACE(c.hi);
        const double mid = c.lo / 2 + c.hi / 2;
        std::vector<ClassifiedBox> halves{{B2(c.lo, mid, 0, 1), BoxClass::Proven},
                                          {B2(mid, c.hi, 0, 1), BoxClass::Undetermined}};
        const Raster r = paint(halves, interval(c.lo, c.hi), interval(0, 1), 400, 100);
        EXPECT_TRUE(whiteColumns(r).empty());
        EXPECT_EQ(r.pixel(0, 50), colourOlive);
        EXPECT_EQ(r.pixel(100, 50), colourRed);
        EXPECT_EQ(r.pixel(199, 50), colourRed);
        EXPECT_EQ(r.pixel(200, 50), colourBlue);
        EXPECT_EQ(r.pixel(399, 50), colourBlue);
        // The same along y.
        std::vector<ClassifiedBox> rows{{B2(0, 1, c.lo, mid), BoxClass::Undetermined},
                                        {B2(0, 1, mid, c.hi), BoxClass::Proven}};
        const Raster t = paint(rows, interval(0, 1), interval(c.lo, c.hi), 100, 400);
        EXPECT_EQ(t.pixel(50, 100), colourRed);
        EXPECT_EQ(t.pixel(50, 300), colourBlue);
        EXPECT_EQ(t.pixel(50, 0), colourRed);
        EXPECT_EQ(t.pixel(50, 399), colourBlue);
    }
}

TEST(RepereProbe, ReadsThePointAsDrawn) {
    // Column 0 reads the drawn lower bound and the last column the upper one,
    // whichever order the bounds were typed in.
    struct Case {
        double a, b;
        double X, W;
        double want;
    };
    for (const Case& c : {Case{-1, 4, 0, 497, -1}, Case{-1, 4, 496, 497, 4}, Case{-1, 4, 248, 497, 1.5},
                          Case{4, -1, 0, 497, -1}, Case{4, -1, 496, 497, 4},
                          Case{123456788, 123456793, 248, 497, 123456790.5}, Case{-1e308, 1e308, 250, 501, 0},
                          Case{0, 1e300, 496, 497, 1e300}})
        EXPECT_EQ(columnToWorld(interval(c.a, c.b), c.X, int(c.W)), c.want) << c.a << " " << c.b << " " << c.X;
    EXPECT_EQ(rowToWorld(interval(0.2, 0), 0, 361), 0.2);
    EXPECT_EQ(rowToWorld(interval(0.2, 0), 360, 361), 0);
    EXPECT_DOUBLE_EQ(rowToWorld(interval(0, 0.2), 180, 361), 0.1);
    EXPECT_EQ(columnToWorld(interval(), 10, 497), 0);  // an unbound frame reads 0
}

}  // namespace
