#include "plot/repere.h"

#include <climits>
#include <cmath>

namespace {

// trunc toward zero into an int, saturating outside the int range.
int truncPixel(double v) {
    if (v >= 2147483647.0) return INT_MAX;
    if (v <= -2147483648.0) return INT_MIN;
    return static_cast<int>(v);
}

// Where v falls on an axis whose range [lo, hi] spans n pixels, as a
// fraction of the range times n. The distance to the range's bound is taken
// first, so that nothing is lost to the size of the bounds themselves; a
// range too wide for a double (say -1e308 to 1e308) is measured in halves,
// which changes no digit. The bounds of the range give exactly 0 and n.
double axisPosition(double v, double lo, double hi, int n) {
    double width = hi - lo;
    double offset = v - lo;
    if (std::isinf(width)) {
        width = hi / 2 - lo / 2;
        offset = v / 2 - lo / 2;
    }
    return offset / width * n;
}

bool finite(const interval& i) { return std::isfinite(i.lower()) && std::isfinite(i.upper()); }

// lo + t * (hi - lo), also where hi - lo is too large for a double.
double between(double lo, double hi, double t) {
    const double d = hi - lo;
    if (std::isfinite(d)) return lo + t * d;
    return lo * (1 - t) + hi * t;
}

}  // namespace

std::optional<PixelRect> boxToPixels(const interval& xRange, const interval& yRange, int W, int H, const box& b) {
    const interval& x = b.item(1);
    const interval& y = b.item(2);
    if (!finite(xRange) || !finite(yRange) || !finite(x) || !finite(y)) return std::nullopt;
    PixelRect r{};
    if (xRange.lower() == xRange.upper()) {
        r.x1 = 0;
        r.x2 = W;
    } else {
        const double lo = xRange.lower(), hi = xRange.upper();
        r.x1 = truncPixel(axisPosition(x.lower(), lo, hi, W));
        r.x2 = truncPixel(axisPosition(x.upper(), lo, hi, W) + 1);
    }
    if (yRange.lower() == yRange.upper()) {
        r.y1 = H;
        r.y2 = 0;
    } else {
        // Measured downwards from the upper bound: rows grow downwards.
        const double lo = -yRange.upper(), hi = -yRange.lower();
        r.y1 = truncPixel(axisPosition(-y.lower(), lo, hi, H));
        r.y2 = truncPixel(axisPosition(-y.upper(), lo, hi, H) - 1);
    }
    return r;
}

double columnToWorld(const interval& xRange, double X, int W) {
    if (W <= 1) return xRange.lower();
    return between(xRange.lower(), xRange.upper(), X / (W - 1));
}

double rowToWorld(const interval& yRange, double Y, int H) {
    if (H <= 1) return yRange.lower();
    return between(yRange.lower(), yRange.upper(), Y / (1.0 - H) + 1);
}

void drawBox(const repere& frame, const box& b, Colour brush, Colour pen) {
    if (b.empty || frame.paintBox == nullptr) return;
    const auto r = boxToPixels(frame.xRange, frame.yRange, frame.paintBox->clientWidth(),
                               frame.paintBox->clientHeight(), b);
    if (!r) return;
    frame.paintBox->rectangle(r->x1, r->y1, r->x2, r->y2, brush, pen);
}

void clear(const repere& frame) {
    if (frame.paintBox == nullptr) return;
    frame.paintBox->rectangle(0, 0, frame.paintBox->clientWidth(), frame.paintBox->clientHeight(), colourWhite,
                              colourWhite);
}
