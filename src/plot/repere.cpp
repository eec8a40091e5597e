#include "plot/repere.h"

#include <cfloat>
#include <climits>
#include <cmath>

namespace {

// Rounds to single precision; false when the value does not fit a float.
bool toFloat(double v, float& out) {
    if (!std::isfinite(v) || std::fabs(v) > FLT_MAX) return false;
    out = static_cast<float>(v);
    return true;
}

// trunc toward zero into an int, saturating outside the int range.
int truncPixel(double v) {
    if (v >= 2147483647.0) return INT_MAX;
    if (v <= -2147483648.0) return INT_MIN;
    return static_cast<int>(v);
}

}  // namespace

std::optional<PixelRect> boxToPixels(const interval& xRange, const interval& yRange, int W, int H, const box& b) {
    const interval& x = b.item(1);
    const interval& y = b.item(2);
    const double wx = Width(xRange), wy = Width(yRange);
    if (!std::isfinite(wx) || !std::isfinite(wy) || !std::isfinite(xRange.lower()) ||
        !std::isfinite(yRange.upper()))
        return std::nullopt;
    if (!std::isfinite(x.lower()) || !std::isfinite(x.upper()) || !std::isfinite(y.lower()) ||
        !std::isfinite(y.upper()))
        return std::nullopt;
    PixelRect r{};
    if (wx == 0) {
        r.x1 = 0;
        r.x2 = W;
    } else {
        float sx, ox;
        if (!toFloat(W / wx, sx) || !toFloat(-static_cast<double>(sx) * xRange.lower(), ox)) return std::nullopt;
        r.x1 = truncPixel(static_cast<double>(sx) * x.lower() + static_cast<double>(ox));
        r.x2 = truncPixel(static_cast<double>(sx) * x.upper() + static_cast<double>(ox) + 1);
    }
    if (wy == 0) {
        r.y1 = H;
        r.y2 = 0;
    } else {
        float sy, oy;
        if (!toFloat(-(H / wy), sy) || !toFloat(-static_cast<double>(sy) * yRange.upper(), oy)) return std::nullopt;
        r.y1 = truncPixel(static_cast<double>(sy) * y.lower() + static_cast<double>(oy));
        r.y2 = truncPixel(static_cast<double>(sy) * y.upper() + static_cast<double>(oy) - 1);
    }
    return r;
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
