// The tables of recent bounds that the fast paving's threads keep give
// exactly what the library gives: the sine and cosine of the boxes of a
// bisection (neighbours, halves and parents share bounds, so the tables hit)
// in both arithmetics, bit for bit, with the fault flags of the nearest one;
// and SinCos gives what Sin and Cos give, with the tables and without.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "common/fp_faults.h"
#include "interval/elementary.h"
#include "interval/recent_bounds.h"
#include "interval/rigorous.h"

namespace {

struct Values {
    std::uint64_t bits[8];
    int faults[2];
    bool flags[6];
    bool fusedMatches;  // SinCos gave Sin and Cos bit for bit, with their flags
};

// Sin and Cos of [a, b] in both arithmetics, as raw bits.
Values evaluate(double a, double b) {
    Values v{};
    const interval X(a, b);
    clearFaults();
    const interval s = Sin(X);
    v.faults[0] = raisedFaults();
    clearFaults();
    const interval c = Cos(X);
    v.faults[1] = raisedFaults();
    clearFaults();
    interval fs, fc;
    SinCos(X, fs, fc);
    const auto sameInterval = [](const interval& p, const interval& q) {
        return std::bit_cast<std::uint64_t>(p.inf) == std::bit_cast<std::uint64_t>(q.inf) &&
               std::bit_cast<std::uint64_t>(p.sup) == std::bit_cast<std::uint64_t>(q.sup) && p.proper == q.proper &&
               p.empty == q.empty;
    };
    v.fusedMatches = sameInterval(fs, s) && sameInterval(fc, c) && raisedFaults() == (v.faults[0] | v.faults[1]);
    clearFaults();
    rinterval rs, rc;
    {
        UpwardRounding upward;
        rs = Sin(rinterval::bounds(a, b));
        rc = Cos(rinterval::bounds(a, b));
    }
    const double d[8] = {s.inf, s.sup, c.inf, c.sup, rs.lo, rs.hi, rc.lo, rc.hi};
    for (int i = 0; i < 8; ++i) v.bits[i] = std::bit_cast<std::uint64_t>(d[i]);
    const bool f[6] = {s.proper, s.empty, c.proper, c.empty, rs.defined, rc.defined};
    for (int i = 0; i < 6; ++i) v.flags[i] = f[i];
    return v;
}

bool same(const Values& x, const Values& y) {
    for (int i = 0; i < 8; ++i)
        if (x.bits[i] != y.bits[i]) return false;
    for (int i = 0; i < 6; ++i)
        if (x.flags[i] != y.flags[i]) return false;
    return x.faults[0] == y.faults[0] && x.faults[1] == y.faults[1] && x.fusedMatches == y.fusedMatches;
}

TEST(RecentBounds, TablesGiveWhatTheLibraryGives) {
    // The boxes of a bisection of three domains down to depth 12, parents
    // before their halves, then random and extreme intervals.
    std::vector<std::pair<double, double>> args;
    for (const auto& [lo, hi] : {std::pair{0.0, 9.42}, std::pair{-3.2, 3.2}, std::pair{-1e6, 2e6}}) {
        std::vector<std::pair<double, double>> level{{lo, hi}};
        for (int depth = 0; depth < 12; ++depth) {
            std::vector<std::pair<double, double>> next;
            for (const auto& [a, b] : level) {
                args.push_back({a, b});
                const double m = (a + b) * 0.5;
                next.push_back({a, m});
                next.push_back({m, b});
            }
            level.swap(next);
        }
    }
    std::mt19937_64 r(5);
    std::uniform_real_distribution<double> u(-50, 50);
    for (int i = 0; i < 20000; ++i) {
        const double a = u(r), b = a + std::ldexp(1.0, -static_cast<int>(r() % 30));
        args.push_back({a, b});
        args.push_back({a, a});
    }
    const double inf = std::numeric_limits<double>::infinity();
    for (const auto& p : {std::pair{-inf, 1.0}, std::pair{1.0, inf}, std::pair{1e300, 1e301}, std::pair{0.0, 0.0},
                          std::pair{-0.0, 1e-300}, std::pair{1e22, 1e22}})
        args.push_back(p);

    ASSERT_FALSE(keepingRecentBounds());  // threads start without the tables
    std::vector<Values> plain;
    for (const auto& [a, b] : args) {
        plain.push_back(evaluate(a, b));
        EXPECT_TRUE(plain.back().fusedMatches) << "SinCos of [" << a << ", " << b << "]";
    }
    std::size_t differ = 0;
    {
        KeepRecentBounds keep;
        // Twice over, the second time from the tables where they still hold
        // the values.
        for (int pass = 0; pass < 2; ++pass)
            for (std::size_t k = 0; k < args.size(); ++k)
                if (!same(evaluate(args[k].first, args[k].second), plain[k]) && ++differ <= 5)
                    ADD_FAILURE() << "[" << args[k].first << ", " << args[k].second << "]";
    }
    EXPECT_EQ(differ, 0u);
    EXPECT_FALSE(keepingRecentBounds());  // restored
}

}  // namespace
