/*
 * Samples two expressions over a grid on the domain, keeps the extremes of the usable values and
 * turns them into a plot window. Each axis is then widened on its own by roundOut. The sampling
 * clears the floating-point flags as it goes, so flags raised before the call are lost.
 */
#include "app/image_window.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/fp_faults.h"

void roundOut(double& lo, double& hi, double margin) {
    if (!(hi > lo)) {
        const double c = lo, half = std::max(0.5, std::fabs(c) * 0.05);
        lo = c - half;
        hi = c + half;
    }
    const double pad = (hi / 2 - lo / 2) * 2 * margin;
    double a = lo - pad, b = hi + pad;
    if (!std::isfinite(a) || !std::isfinite(b)) {
        a = lo;
        b = hi;
    }
    const double raw = (b / 2 - a / 2) / 5;
    if (!(raw > 0) || !std::isfinite(raw)) {
        lo = a;
        hi = b;
        return;
    }
    // The step is the largest of 1, 2 or 5 times a power of ten that does not exceed raw, a tenth
    // of the padded width. For [0, 20] with margin 0.04, the padded range is [-0.8, 20.8], raw is
    // 2.16, step is 2 and the result is [-2, 22].
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    double step = p;
    for (double m : {1.0, 2.0, 5.0})
        if (m * p <= raw) step = m * p;
    const double rlo = std::floor(a / step) * step, rhi = std::ceil(b / step) * step;
    lo = std::isfinite(rlo) ? rlo : a;
    hi = std::isfinite(rhi) ? rhi : b;
}

std::optional<box> fittedImageWindow(const expression& f1, const expression& f2, const box& domain, int gridPoints) {
    if (f1.nodes.empty() || f2.nodes.empty() || domain.empty) return std::nullopt;
    const interval& X = domain.item(1);
    const interval& Y = domain.item(2);
    const int n = std::max(2, gridPoints);
    // The ranges start inverted, so if no point is kept, xlo <= xhi fails below and no window is
    // returned.
    double xlo = std::numeric_limits<double>::infinity(), xhi = -xlo, ylo = xlo, yhi = -xlo;
    for (int i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / (n - 1);
        const double x = X.lower() * (1 - t) + X.upper() * t;
        for (int j = 0; j < n; ++j) {
            const double s = static_cast<double>(j) / (n - 1);
            const double y = Y.lower() * (1 - s) + Y.upper() * s;
            // A point where f has no finite value, or where computing it
            // raises a floating-point flag, is left out.
            clearFaults();
            const double p = evalPoint(f1, x, y);
            const double q = evalPoint(f2, x, y);
            const bool faulted = raisedFaults() != 0;
            if (faulted || !std::isfinite(p) || !std::isfinite(q)) continue;
            xlo = std::min(xlo, p);
            xhi = std::max(xhi, p);
            ylo = std::min(ylo, q);
            yhi = std::max(yhi, q);
        }
    }
    clearFaults();
    if (!(xlo <= xhi)) return std::nullopt;
    roundOut(xlo, xhi, 0.04);
    roundOut(ylo, yhi, 0.04);
    box w(2);
    w.item(1) = interval(xlo, xhi);
    w.item(2) = interval(ylo, yhi);
    return w;
}
