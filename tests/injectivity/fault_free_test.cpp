#include <gtest/gtest.h>

#include <cfenv>

#include "injectivity/fault_free.h"

namespace {

// Whether f is certified over X x Y: no evaluation over a smaller box faults.
bool certified(const char* f, double x0, double x1, double y0, double y1) {
    const expression e(f);
    EXPECT_TRUE(e.parseError.empty()) << f;
    return faultFreeOver({&e}, interval(x0, x1), interval(y0, y1));
}

TEST(FaultFree, CertifiesOnlyWhatCannotFaultOnAnySubBox) {
    struct Case {
        const char* f;
        double x0, x1, y0, y1;
        bool safe;
    };
    const Case cases[] = {
        {"(1-y)*Cos(x)+1/2*x", -1, 4, 0, 0.1, true},
        {"1-1,4*x^2+0,3*y", -1, 1, -1, 1, true},
        {"cosh(y)*x+sinh(x)", -2, 2, -1, 1, true},
        {"x*sin(x)+y*(x*sin(x)-cos(x))/(x^2+1)^(1/2)", 0, 10, 0, 0.2, true},
        {"exp(x)*atan(y)", -50, 50, -1, 1, true},
        {"x/y", 0, 1, 1, 2, true},
        // A sub-box can reach what the whole domain does not.
        {"ln(x)", -1, 1, 0, 1, false},        // log(0) on [-1, 0]
        {"1/x", -1, 1, 0, 1, false},          // divisor around 0
        {"x^(-2)", -1, 1, 0, 1, false},       // negative power of a base around 0
        {"sqrt(x)", 0, 4, 0, 1, false},       // root of a bound that can go below 0
        {"sin(1/x)", -1, 1, 0, 1, false},     // reduction far outside 32 bits
        {"sin(x*1e12)", 0, 1, 0, 1, false},
        {"y^x", 1, 2, 1, 2, false},           // exponent depending on the variables
        {"tan(x)", 0, 1.5707, 0, 1, true},         // pole out of reach
        {"tan(x)", 0, 1.57079632679, 0, 1, false},  // near a pole
        // Faults over the whole domain itself.
        {"cosh(x)", 0, 1000, 0, 1, false},
        {"x^400", 0, 10, 0, 1, false},
    };
    for (const Case& c : cases) EXPECT_EQ(certified(c.f, c.x0, c.x1, c.y0, c.y1), c.safe) << c.f;
}

TEST(FaultFree, LeavesTheFlagsClear) {
    std::feclearexcept(FE_ALL_EXCEPT);
    EXPECT_FALSE(certified("ln(x)", -1, 0, 0, 1));
    EXPECT_FALSE(std::fetestexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW));
}

}  // namespace
