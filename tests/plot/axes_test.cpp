/*
 * Pins down how axisTicks picks, places and labels the ticks of an axis, and how tickLabel writes
 * a number for a given step. Text width comes from a callback, so the expected label lists depend
 * on the fixed six pixels a character and the gap of 8 passed in each call, not on a real font.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "plot/axes.h"

namespace {

// Six pixels a character, as a small font gives.
double width(const std::string& s) { return 6.0 * static_cast<double>(s.size()); }

std::vector<std::string> labels(const std::vector<AxisTick>& t) {
    std::vector<std::string> out;
    for (const AxisTick& k : t) out.push_back(k.label);
    return out;
}

TEST(AxisTicks, RoundValuesInsideTheRange) {
    struct Case {
        double lo, hi, length;
        std::vector<std::string> want;
    };
    // The length decides the step. On [-9, 9] over 290 pixels a step of 1 leaves 16.1 pixels
    // between ticks, but "-9" and "-8" need (12 + 12) / 2 + 8 = 20, so the step is 2 and the ticks
    // start at -8.
    const std::vector<Case> cases = {
        {0, 10, 455, {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
        {0, 0.2, 330, {"0", "0.02", "0.04", "0.06", "0.08", "0.1", "0.12", "0.14", "0.16", "0.18", "0.2"}},
        {-1, 4, 200, {"-1", "0", "1", "2", "3", "4"}},
        {-9, 9, 290, {"-8", "-6", "-4", "-2", "0", "2", "4", "6", "8"}},
        // Far from 0: every digit that tells the ticks apart.
        {123456788, 123456793, 455, {"123456788", "123456789", "123456790", "123456791", "123456792", "123456793"}},
        {1e6, 1e6 + 5, 455, {"1000000", "1000001", "1000002", "1000003", "1000004", "1000005"}},
        // Huge and tiny.
        {0, 1e300, 280, {"0", "2e299", "4e299", "6e299", "8e299", "1e300"}},
        {0, 2e-7, 200, {"0", "5e-8", "1e-7", "1.5e-7", "2e-7"}},
    };
    for (const Case& c : cases) {
        const auto t = axisTicks(c.lo, c.hi, c.length, width, 8);
        EXPECT_EQ(labels(t), c.want) << c.lo << " " << c.hi;
        for (const AxisTick& k : t) {
            EXPECT_GE(k.value, c.lo);
            EXPECT_LE(k.value, c.hi);
            // Positions are linear from lo: on [-1, 4] over 200 pixels, the value 1 sits at 2 / 5
            // * 200 = 80.
            EXPECT_NEAR(k.position, (k.value - c.lo) / (c.hi - c.lo) * c.length, 1e-6 * c.length);
        }
    }
}

TEST(AxisTicks, LabelsKeepTheirDistance) {
    // Nine digits are 54 pixels wide, so neighbours need 62 between centres. A length of 40 can't
    // hold even one label, yet some tick must remain.
    for (double length : {40.0, 90.0, 160.0, 455.0, 1800.0}) {
        const auto t = axisTicks(123456788, 123456793, length, width, 8);
        ASSERT_FALSE(t.empty()) << length;
        for (std::size_t i = 1; i < t.size(); ++i)
            EXPECT_GE(t[i].position - t[i - 1].position, (width(t[i].label) + width(t[i - 1].label)) / 2 + 8);
    }
}

TEST(AxisTicks, EdgeRanges) {
    const double big = std::numeric_limits<double>::max();
    // A range wider than a double holds.
    const auto wide = axisTicks(-big, big, 455, width, 8);
    // Here hi - lo overflows to infinity, so the result must not depend on that difference being
    // finite.
    ASSERT_GE(wide.size(), 2u);
    EXPECT_EQ(wide[wide.size() / 2].label, "0");
    // Zero width: one tick in the middle.
    const auto flat = axisTicks(3, 3, 100, width, 8);
    ASSERT_EQ(flat.size(), 1u);
    EXPECT_EQ(flat[0].position, 50);
    EXPECT_EQ(flat[0].label, "3");
    // Narrower than the doubles can cut into round steps: the two ends.
    const double one = 1, next = std::nextafter(1.0, 2.0);
    const auto thin = axisTicks(one, next, 455, width, 8);
    ASSERT_EQ(thin.size(), 2u);
    EXPECT_NE(thin[0].label, thin[1].label);
    // Reversed bounds are the same range.
    EXPECT_EQ(labels(axisTicks(4, -1, 200, width, 8)), labels(axisTicks(-1, 4, 200, width, 8)));
    EXPECT_TRUE(axisTicks(0, std::numeric_limits<double>::infinity(), 100, width, 8).empty());
    // Bounds one denormal apart.
    const double tiny = std::numeric_limits<double>::denorm_min();
    EXPECT_FALSE(axisTicks(0, tiny, 100, width, 8).empty());
    EXPECT_FALSE(axisTicks(-tiny, tiny, 100, width, 8).empty());
}

TEST(TickLabel, DigitsFollowTheStep) {
    // The step sets the digits kept, which drops the rounding noise of 0.1 + 0.2.
    EXPECT_EQ(tickLabel(0.30000000000000004, 0.1), "0.3");
    // Negative zero must not show a minus sign.
    EXPECT_EQ(tickLabel(-0.0, 0.1), "0");
    EXPECT_EQ(tickLabel(123456790.5, 0.5), "123456790.5");
    EXPECT_EQ(tickLabel(2e5, 1e5), "200000");
    EXPECT_EQ(tickLabel(3e7, 1e7), "3e7");
    EXPECT_EQ(tickLabel(1.5e-7, 5e-8), "1.5e-7");
}

}  // namespace
