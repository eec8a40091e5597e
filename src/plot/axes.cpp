#include "plot/axes.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// The exponent of 10 of |v|: floor(log10(|v|)); 0 for 0 and for what is not
// a finite number.
int decade(double v) {
    const double d = std::floor(std::log10(std::fabs(v)));
    return std::isfinite(d) ? static_cast<int>(d) : 0;
}

// The next round step above `step`: 1, 2, 5, 10, 20, 50, ...
double nextRoundStep(double step) {
    const double p = std::pow(10.0, decade(step));
    const double m = step / p;
    if (m < 1.5) return 2 * p;
    if (m < 3.5) return 5 * p;
    return 10 * p;
}

// The smallest round step at least `raw`.
double roundStepAtLeast(double raw) {
    const double p = std::pow(10.0, decade(raw));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * p >= raw * (1 - 1e-12)) return m * p;
    return 10 * p;
}

// "1e+06" as "1e6", "1.5e-07" as "1.5e-7".
std::string tidyExponent(std::string s) {
    const std::size_t e = s.find('e');
    if (e == std::string::npos) return s;
    std::string mantissa = s.substr(0, e), exponent = s.substr(e + 1);
    std::string sign;
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
        if (exponent[0] == '-') sign = "-";
        exponent.erase(0, 1);
    }
    const std::size_t nz = exponent.find_first_not_of('0');
    exponent = nz == std::string::npos ? "0" : exponent.substr(nz);
    return mantissa + "e" + sign + exponent;
}

std::string general(double v, int digits) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, digits);
    return std::string(buf, r.ptr);
}

}  // namespace

std::string tickLabel(double value, double step) {
    if (value == 0 || !std::isfinite(value)) return value == 0 ? "0" : general(value, 6);
    int digits = 1;
    if (step > 0 && std::isfinite(step)) digits = decade(value) - decade(step) + 1;
    digits = std::clamp(digits, 1, 17);
    // Whole numbers up to seven digits are written out, not as "2e5".
    const int exp10 = decade(value);
    if (exp10 >= digits && exp10 < 7) digits = exp10 + 1;
    return tidyExponent(general(value, digits));
}

std::vector<AxisTick> axisTicks(double lo, double hi, double length,
                                const std::function<double(const std::string&)>& labelExtent, double gap) {
    std::vector<AxisTick> ticks;
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(length > 0)) return ticks;
    if (hi < lo) std::swap(lo, hi);
    // Half the range, which a double always holds.
    const double halfSpan = hi / 2 - lo / 2;
    if (lo == hi || !(halfSpan > 0)) {
        ticks.push_back({lo, length / 2, tickLabel(lo, 0)});
        return ticks;
    }
    auto position = [&](double v) { return (v / 2 - lo / 2) / halfSpan * length; };
    auto place = [&](double step) {
        std::vector<AxisTick> out;
        const double first = std::ceil(lo / step), last = std::floor(hi / step);
        if (!(last - first < 200)) return out;
        for (double i = 0; i <= last - first; ++i) {
            double v = (first + i) * step;
            if (v == 0) v = 0;  // no "-0"
            if (v < lo || v > hi) continue;
            out.push_back({v, position(v), tickLabel(v, step)});
        }
        return out;
    };
    auto fits = [&](const std::vector<AxisTick>& t) {
        for (std::size_t i = 1; i < t.size(); ++i) {
            if (t[i].label == t[i - 1].label) return false;
            const double room = t[i].position - t[i - 1].position;
            if (room < (labelExtent(t[i].label) + labelExtent(t[i - 1].label)) / 2 + gap) return false;
        }
        return true;
    };
    // Start from a step that leaves room for labels of two characters and
    // coarsen until the labels fit.
    const double minSpacing = std::max(1.0, labelExtent("00") + gap);
    const double maxTicks = std::max(1.0, std::floor(length / minSpacing));
    double step = roundStepAtLeast(halfSpan / maxTicks * 2);
    if (!(step > 0) || !std::isfinite(step)) step = roundStepAtLeast(halfSpan);
    for (int attempt = 0; attempt < 40 && std::isfinite(step); ++attempt, step = nextRoundStep(step)) {
        std::vector<AxisTick> t = place(step);
        // Steps too fine for the doubles near the range repeat values.
        bool distinct = true;
        for (std::size_t i = 1; i < t.size(); ++i)
            if (!(t[i].value > t[i - 1].value)) distinct = false;
        if (!distinct) break;
        if (t.size() == 1 || (t.size() >= 2 && fits(t))) return t;
        if (t.empty()) break;
    }
    // No two round values fit: the range's own bounds, when their labels fit.
    ticks.push_back({lo, 0, tickLabel(lo, halfSpan)});
    ticks.push_back({hi, length, tickLabel(hi, halfSpan)});
    if (ticks[0].label == ticks[1].label) {
        ticks[0].label = general(lo, 17);
        ticks[1].label = general(hi, 17);
    }
    if (!fits(ticks)) ticks.pop_back();
    return ticks;
}
