// Helpers shared by the paving tests: a sink that records every classified
// box, and a way to build a prepared run from texts.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "injectivity/test_run.h"

struct Classified {
    BoxClass cls;
    double b[4];
    bool flags[4];  // proper flags of the two components, then empty and spare
};

class RecordingSink : public BoxSink {
public:
    void classified(const box& bx, BoxClass cls) override {
        Classified c{};
        c.cls = cls;
        c.b[0] = bx.item(1).lower();
        c.b[1] = bx.item(1).upper();
        c.b[2] = bx.item(2).lower();
        c.b[3] = bx.item(2).upper();
        c.flags[0] = bx.item(1).proper;
        c.flags[1] = bx.item(2).proper;
        c.flags[2] = bx.empty;
        boxes.push_back(c);
    }
    std::vector<Classified> boxes;
};

// Bitwise equality of two recorded pavings; the index of the first difference
// or -1.
inline long firstDifference(const std::vector<Classified>& a, const std::vector<Classified>& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i].cls != b[i].cls || std::memcmp(a[i].b, b[i].b, sizeof a[i].b) != 0 ||
            std::memcmp(a[i].flags, b[i].flags, sizeof a[i].flags) != 0)
            return static_cast<long>(i);
    }
    return a.size() == b.size() ? -1 : static_cast<long>(n);
}

inline TestInputs inputs(const std::string& f1, const std::string& f2, const std::string& xi, const std::string& xs,
                         const std::string& yi, const std::string& ys, double eps,
                         TestMode mode = TestMode::PlaneMap) {
    TestInputs in;
    in.f1 = f1;
    in.f2 = f2;
    in.xInf = xi;
    in.xSup = xs;
    in.yInf = yi;
    in.ySup = ys;
    in.precision = eps;
    in.mode = mode;
    in.texDir = ::testing::TempDir();
    return in;
}
