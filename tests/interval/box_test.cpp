/*
 * Checks the box type, a vector of intervals with components numbered from 1, and the operations a
 * paving relies on. Copies have to be independent, Bisect cuts the widest component in two, and
 * Inter and Hull work component by component with special treatment of empty boxes. Bounds are
 * compared exactly, as the chosen numbers are small integers.
 */
#include <gtest/gtest.h>

#include "interval/box.h"

namespace {

box B2(double a, double b, double c, double d) {
    box r(2);
    r.item(1) = interval(a, b);
    r.item(2) = interval(c, d);
    return r;
}

void expectBox(const box& b, double a, double bb, double c, double d) {
    EXPECT_FALSE(b.empty);
    EXPECT_EQ(b.item(1).lower(), a);
    EXPECT_EQ(b.item(1).upper(), bb);
    EXPECT_EQ(b.item(2).lower(), c);
    EXPECT_EQ(b.item(2).upper(), d);
}

TEST(Box, FreshBoxAndDeepCopies) {
    box b(2);
    EXPECT_FALSE(b.empty);
    EXPECT_EQ(b.item(1).lower(), 0.0);
    // The components of a fresh box are marked proper, so upper() returns the stored -999 and not
    // the lower bound.
    EXPECT_EQ(b.item(1).upper(), -999.0);
    EXPECT_TRUE(b.item(2).proper);

    box big(5);
    big.item(5) = interval(1, 2);
    box copy = big;
    copy.item(5) = interval(7, 8);
    EXPECT_EQ(big.item(5).upper(), 2.0);
    copy = copy;  // self-assignment keeps the box
    EXPECT_EQ(copy.item(5).upper(), 8.0);

    box c = B2(0, 1, 0, 1);
    box d = c;
    d.item(1) = interval(5, 6);
    EXPECT_EQ(c.item(1).lower(), 0.0);
}

TEST(Box, WidestAndBisect) {
    box three(3);
    three.item(1) = interval(0, 1);
    three.item(2) = interval(0, 3);
    three.item(3) = interval(1, 4);
    // Components 2 and 3 are both 3 wide; the first of them wins.
    EXPECT_EQ(Widest(three), 2);
    EXPECT_EQ(MaxWidth(three), 3.0);

    box L(2), R(2);
    Bisect(B2(0, 1, 0, 4), L, R);
    expectBox(L, 0, 1, 0, 2);
    expectBox(R, 0, 1, 2, 4);

    // Either output may be the input itself.
    box B = B2(0, 4, 0, 1);
    // The upper bound 4 must be read before the left half overwrites B, or R would lose it.
    Bisect(B, B, R);
    expectBox(B, 0, 2, 0, 1);
    expectBox(R, 2, 4, 0, 1);

    box points(2);
    points.item(1) = interval(3.0);
    points.item(2) = interval(5.0);
    // With nothing to cut, both halves equal the input.
    Bisect(points, L, R);
    EXPECT_EQ(L.item(1).lower(), 3.0);
    EXPECT_EQ(R.item(1).lower(), 3.0);
    EXPECT_EQ(L.item(2).lower(), 5.0);
}

TEST(Box, InterAndHull) {
    // The x ranges overlap in [1, 2], but the y ranges are disjoint, and one empty component
    // empties the box.
    EXPECT_TRUE(Inter(B2(0, 2, 0, 2), B2(1, 3, 3, 4)).empty);
    expectBox(Inter(B2(0, 2, 0, 2), B2(1, 3, 1, 3)), 1, 2, 1, 2);
    box e(2);
    e.empty = true;
    EXPECT_TRUE(Inter(e, B2(0, 1, 0, 1)).empty);
    expectBox(Hull(e, B2(0, 1, 2, 3)), 0, 1, 2, 3);
    expectBox(Hull(B2(0, 1, 0, 1), B2(2, 3, -1, 0)), 0, 3, -1, 1);
}

}  // namespace
