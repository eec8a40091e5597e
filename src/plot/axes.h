// Tick marks of a plot's axes: round values (1, 2 or 5 times a power of ten)
// inside the axis's range, far enough apart for their labels, and the labels'
// texts. Works for ranges of any finite size and any distance from 0.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct AxisTick {
    double value;
    double position;  // pixels from the axis's start (the range's lower bound), 0..length
    std::string label;
};

// Ticks of an axis that shows [lo, hi] on `length` pixels. Labels along the
// axis take `labelExtent(label)` pixels each and keep `gap` pixels between
// them. A range of zero width gets one tick in its middle; a range that the
// doubles cannot cut finer gets ticks at its two ends.
std::vector<AxisTick> axisTicks(double lo, double hi, double length,
                                const std::function<double(const std::string&)>& labelExtent, double gap);

// The text of a tick at `value` on an axis whose ticks are `step` apart: as
// many significant digits as tell neighbouring ticks apart, no trailing
// zeros, and an exponent ("2e299", "1.5e-7") for very large or small values.
// Always with a decimal point, whatever the locale.
std::string tickLabel(double value, double step);
