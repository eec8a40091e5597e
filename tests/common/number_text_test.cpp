/*
 * Checks the helpers that turn text into numbers and numbers into text against fixed tables.
 * Reading takes the longest decimal prefix and ignores the rest, while the whole-text variant
 * keeps that prefix rule and also reports whether anything was left over. The locale test changes
 * process-wide state and puts it back at its end, so the tests after it see the locale they would
 * have had.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

#include "common/fp_faults.h"
#include "common/number_text.h"

namespace {

TEST(NumberText, ReadsTheLongestDecimalPrefix) {
    struct Case {
        const char* text;
        double want;
    };
    const Case cases[] = {
        {"", 0},          {"abc", 0},      {"  -4", -4},     {".1", 0.1},         {"1e-1", 0.1},
        {"2.5xyz", 2.5},  {"+3", 3},       {"1e", 1},        {"1e+", 1},          {"-.5e1", -5},
        {"0x10", 0},      {"inf", 0},      {"nan", 0},       {"\t\n 7", 7},       {"1,5", 1},
        {"-", 0},         {".", 0},        {"5.", 5},        {"1e-400", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(readNumber(c.text), c.want);
    }
    EXPECT_TRUE(std::isinf(readNumber("1e400")));
    EXPECT_TRUE(std::isinf(readNumber("-1e400")));
    EXPECT_EQ(readNumber("0.1"), 0.1);  // correctly rounded
}

// A bound must be read whole: the rule's prefix must be all of the text.
TEST(NumberText, WholeNumberTexts) {
    struct Case {
        const char* text;
        bool whole;
        double value;
    };
    const Case cases[] = {
        {".5", true, 0.5},  {"1e3", true, 1000}, {" -4 ", true, -4}, {"+3", true, 3},  {"5.", true, 5},
        {"1e", false, 1},   {"abc", false, 0},   {"2,5", false, 2},  {"nan", false, 0}, {"inf", false, 0},
        {"0x1p3", false, 0}, {"", false, 0},     {"  ", false, 0},   {"1 2", false, 1}, {"-", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The start value -99 shows that the number is written even when the text is refused:
        // "2,5" returns false yet leaves 2 in v, and "abc" leaves 0.
        double v = -99;
        EXPECT_EQ(readWholeNumber(c.text, v), c.whole);
        EXPECT_EQ(v, c.value);
    }
    double v = 0;
    EXPECT_TRUE(readWholeNumber("1e400", v));  // whole, but infinite: the caller refuses it
    EXPECT_TRUE(std::isinf(v));
}

TEST(NumberText, IgnoresTheProcessLocale) {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, because a later setlocale call may overwrite the string behind the returned
    // pointer.
    const std::string saved = old ? old : "C";
    // setlocale returns null and changes nothing for a locale that is not installed, so French,
    // which also writes a decimal comma, is tried next.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    EXPECT_EQ(readNumber("2.5"), 2.5);
    EXPECT_EQ(readNumber("1.5e400") > 1e308, true);
    EXPECT_EQ(showNumber(0.5), "0.5");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(NumberText, ShowsGeneralForm) {
    struct Case {
        double v;
        const char* want;
    };
    // Fifteen significant digits are shown, so 0.1 + 0.2 gives 0.3 and not 0.30000000000000004.
    // 123456789012345 stays in plain digits while 1e15 takes an exponent, and 0.00001 stays plain
    // while 1e-6 does not.
    const Case cases[] = {
        {0.01, "0.01"}, {-9, "-9"},        {10, "10"},          {0, "0"},         {0.1 + 0.2, "0.3"},
        {1e15, "1E15"}, {123456789012345, "123456789012345"}, {1e-6, "1E-6"}, {0.00001, "0.00001"},
        {2.5e20, "2.5E20"}, {-1.25, "-1.25"}, {1.0 / 3, "0.333333333333333"},
    };
    for (const Case& c : cases) EXPECT_EQ(showNumber(c.v), c.want) << c.v;
}

TEST(NumberText, DescribesFaults) {
    EXPECT_EQ(describeFaults(FE_INVALID), "invalid operation");
    EXPECT_EQ(describeFaults(FE_DIVBYZERO | FE_OVERFLOW), "division by zero and overflow");
}

}  // namespace
