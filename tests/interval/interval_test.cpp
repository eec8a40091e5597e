/*
 * Checks the interval type itself: its representation, its arithmetic and its set operations. An
 * interval is either proper, with two bounds, or a single number whose upper() falls back on the
 * lower bound, and a separate flag marks it empty. Most tests therefore compare the state seen
 * through the accessors together with both flags. Empty operands are followed through the
 * operators by the bounds they carry.
 */
#include <gtest/gtest.h>

#include "interval/interval.h"

namespace {

// An interval's observable state: bounds through the accessors and the flags.
struct Shape {
    double lo, hi;
    bool proper, empty;
};

void expectShape(const interval& X, Shape s) {
    // Goes through lower() and upper() because the raw sup of a single number may hold -999.
    EXPECT_EQ(X.lower(), s.lo);
    EXPECT_EQ(X.upper(), s.hi);
    EXPECT_EQ(X.proper, s.proper);
    EXPECT_EQ(X.empty, s.empty);
}

interval I(double a, double b) { return interval(a, b); }
interval N(double x) { return interval(x); }

TEST(Interval, ConstructorsAndCopyRules) {
    interval d;
    EXPECT_EQ(d.inf, 0.0);
    EXPECT_EQ(d.sup, -999.0);
    expectShape(d, {0, 0, false, false});
    // The constructor sorts its bounds. With equal bounds the result is a single number, though
    // sup is still stored, unlike with the one-argument form.
    expectShape(I(3, 1), {1, 3, true, false});
    expectShape(I(2, 2), {2, 2, false, false});
    EXPECT_EQ(I(2, 2).sup, 2.0);
    EXPECT_EQ(N(5).sup, -999.0);
    EXPECT_EQ(N(5).upper(), 5.0);

    // Copy construction clears proper on equal bounds; assignment does not.
    interval p = I(1, 2);
    // Moves the upper bound down onto the lower one and leaves proper set, a state the constructor
    // does not produce.
    p.setUpperIfProper(1.0);
    interval assigned;
    assigned = p;
    EXPECT_TRUE(assigned.proper);
    const interval copied(p);
    EXPECT_FALSE(copied.proper);

    // setUpperIfProper does nothing on a single number.
    interval n = N(4);
    n.setUpperIfProper(9);
    EXPECT_EQ(n.sup, -999.0);
}

TEST(Interval, Arithmetic) {
    struct Case {
        const char* what;
        interval got;
        Shape want;
    };
    // The products run through the sign combinations of the operands. For [-1, 2] * [-3, 4] the
    // four products are 3, -4, -6 and 8, giving [-6, 8]. A divisor that touches 0, even just at a
    // bound, gives the whole range. Operands count as independent, so [1, 2] - [1, 2] is [-1, 1]
    // and not 0.
    const Case cases[] = {
        {"[1,2]+[3,4]", I(1, 2) + I(3, 4), {4, 6, true, false}},
        {"2+3", N(2) + N(3), {5, 5, false, false}},
        {"1+[2,3]", N(1) + I(2, 3), {3, 4, true, false}},
        {"[1,2]-[1,2]", I(1, 2) - I(1, 2), {-1, 1, true, false}},
        {"-[1,2]", -I(1, 2), {-2, -1, true, false}},
        {"[-1,2]*[3,4]", I(-1, 2) * I(3, 4), {-4, 8, true, false}},
        {"[-1,2]*[-3,4]", I(-1, 2) * I(-3, 4), {-6, 8, true, false}},
        {"[-2,-1]*[-4,-3]", I(-2, -1) * I(-4, -3), {3, 8, true, false}},
        {"[1,2]*[-4,-3]", I(1, 2) * I(-4, -3), {-8, -3, true, false}},
        {"[-2,-1]*[3,4]", I(-2, -1) * I(3, 4), {-8, -3, true, false}},
        {"[-2,-1]*[-3,4]", I(-2, -1) * I(-3, 4), {-8, 6, true, false}},
        {"[-1,2]*[-4,-3]", I(-1, 2) * I(-4, -3), {-8, 4, true, false}},
        {"2*3", N(2) * N(3), {6, 6, false, false}},
        {"[1,2]/[2,4]", I(1, 2) / I(2, 4), {0.25, 1, true, false}},
        {"[1,2]/[-1,1]", I(1, 2) / I(-1, 1), {-1e60, 1e60, true, false}},
        {"[1,2]/[0,1]", I(1, 2) / I(0, 1), {-1e60, 1e60, true, false}},
        {"[1,2]/[-1,0]", I(1, 2) / I(-1, 0), {-1e60, 1e60, true, false}},
        {"[1,2]/0", I(1, 2) / N(0), {-1e60, 1e60, true, false}},
        {"[1,2]/2", I(1, 2) / N(2), {0.5, 1, true, false}},
        {"[-4,-2]/[2,4]", I(-4, -2) / I(2, 4), {-2, -0.5, true, false}},
        {"[-4,2]/[2,4]", I(-4, 2) / I(2, 4), {-2, 1, true, false}},
        {"[2,4]/[-4,-2]", I(2, 4) / I(-4, -2), {-2, -0.5, true, false}},
        {"[-4,-2]/[-4,-2]", I(-4, -2) / I(-4, -2), {0.5, 2, true, false}},
        {"[-4,2]/[-4,-2]", I(-4, 2) / I(-4, -2), {-1, 2, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectShape(c.got, c.want);
    }
}

TEST(Interval, EmptyOperandsPassThrough) {
    interval e1 = interval::emptySet();
    e1.inf = 7;  // an empty interval keeps whatever bounds it holds
    interval e2 = interval::emptySet();
    // Different lower bounds serve as labels that show which empty operand a result came from.
    e2.inf = 9;
    const interval x = I(1, 2);
    // The empty operand comes through from either side, and its 7 must not be changed by the
    // arithmetic, not even by the negation.
    for (const interval& r : {e1 + x, x + e1, e1 - x, e1 * x, x * e1, e1 / x, x / e1, -e1}) {
        EXPECT_TRUE(r.empty);
        EXPECT_EQ(r.inf, 7.0);
    }
    // Both empty: the first operand wins.
    EXPECT_EQ((e1 + e2).inf, 7.0);
    EXPECT_EQ((e2 * e1).inf, 9.0);
}

TEST(Interval, InterHullAndMeasures) {
    EXPECT_TRUE(Inter(I(1, 2), I(3, 4)).empty);
    expectShape(Inter(I(1, 3), I(2, 5)), {2, 3, true, false});
    // Intervals that only touch share one point, so the result is the single number 2 and not an
    // empty interval.
    expectShape(Inter(I(1, 2), I(2, 3)), {2, 2, false, false});
    EXPECT_TRUE(Inter(interval::emptySet(), I(0, 1)).empty);
    expectShape(Hull(N(1), N(3)), {1, 3, true, false});
    // An empty operand is left out of the hull; its stored bounds must not stretch the result.
    expectShape(Hull(interval::emptySet(), I(2, 5)), {2, 5, true, false});
    expectShape(Hull(I(2, 5), interval::emptySet()), {2, 5, true, false});
    expectShape(Hull(N(2), N(2)), {2, 2, false, false});

    // Width has to go through upper(), as the stored -999 of a single number would give a negative
    // width.
    EXPECT_EQ(Width(N(4)), 0.0);
    EXPECT_EQ(Mid(I(1, 3)), 2.0);
    EXPECT_EQ(Mag(I(-5, 3)), 5.0);
    EXPECT_TRUE(Contains(I(0, 1), 0));
    EXPECT_TRUE(Contains(N(1), 1));
    EXPECT_FALSE(Contains(interval::emptySet(), 0));
}

TEST(Interval, ToString) {
    EXPECT_EQ(toString(interval::emptySet()), "EmptyInterval");
    // Non-empty intervals print with a trailing space, and a single number prints one value in the
    // brackets.
    EXPECT_EQ(toString(I(1, 2.5)), "[1, 2.5] ");
    EXPECT_EQ(toString(N(3)), "[3] ");
}

}  // namespace
