/*
 * Reading goes through one scanner, readPrefix, which finds where the number ends and leaves the
 * conversion to from_chars. readNumber ignores whatever follows that end, while readWholeNumber
 * accepts only white space there. Showing rounds once, in to_chars, and showNumber then only moves
 * digits about as text, so no second rounding can creep in.
 */
#include "common/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <stdlib.h>

namespace {

// Reads the number at the start of `text` by the number-reading rule and
// returns how many characters it took (0 when there is no number).
std::size_t readPrefix(std::string_view text, double& value) {
    value = 0.0;
    std::size_t i = 0;
    const std::size_t n = text.size();
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < n && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // The span handed to from_chars starts after the sign, since from_chars refuses a leading "+";
    // the sign is applied at the end.
    const std::size_t mantissaStart = i;
    std::size_t digits = 0;
    while (i < n && isDigit(text[i])) {
        ++i;
        ++digits;
    }
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && isDigit(text[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0) return 0;
    // The exponent counts only if a digit follows it: "2e+" reads as 2 with one character used, so
    // readWholeNumber refuses it.
    std::size_t end = i;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < n && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < n && isDigit(text[j])) {
            while (j < n && isDigit(text[j])) ++j;
            end = j;
        }
    }
    // from_chars reads the unsigned decimal form exactly, rounded to nearest.
    const char* first = text.data() + mantissaStart;
    const char* last = text.data() + end;
    const auto result = std::from_chars(first, last, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // Overflow gives +-HUGE_VAL and underflow 0 or a denormal, as strtod
        // does; read in the C locale whatever the process's locale is.
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        // strtod_l needs a terminating zero, which a string_view does not promise. from_chars
        // leaves value untouched when out of range, so without this second reading the result
        // would stay 0.
        const std::string copy(first, last);
        value = strtod_l(copy.c_str(), nullptr, cLocale);
    }
    if (negative) value = -value;
    return end;
}

}  // namespace

double readNumber(std::string_view text) {
    double value;
    readPrefix(text, value);
    return value;
}

// `value` is written even on failure: "2,5" returns false but leaves 2 in it.
bool readWholeNumber(std::string_view text, double& value) {
    const std::size_t used = readPrefix(text, value);
    if (used == 0) return false;
    for (std::size_t i = used; i < text.size(); ++i) {
        const char c = text[i];
        if (!(c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r')) return false;
    }
    return true;
}

std::string showNumber(double value) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
    // Negative zero compares equal too, so it shows without a sign.
    if (value == 0) return "0";
    char buf[64];
    // Round to 15 significant digits in exponent form first: d.dddddddddddddde+XX.
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
    std::string s(buf, r.ptr);
    const std::size_t ePos = s.find('e');
    // The exponent is taken after rounding, which can raise it: 999999999999999.9 becomes
    // 1.00000000000000e+15 and shows as "1E15".
    int exponent = std::atoi(s.c_str() + ePos + 1);
    std::string mantissa = s.substr(0, ePos);
    bool neg = false;
    if (mantissa[0] == '-') {
        neg = true;
        mantissa.erase(0, 1);
    }
    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits += c;
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    std::string out = neg ? "-" : "";
    if (exponent < -5 || exponent >= 15) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'E';
        out += std::to_string(exponent);
        return out;
    }
    if (exponent < 0) {
        out += "0.";
        // For 0.00012 the exponent is -4, so three zeros go before "12".
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
        return out;
    }
    const std::size_t intDigits = static_cast<std::size_t>(exponent) + 1;
    // 1200 has digits "12" and intDigits 4, so two zeros are added; 12.5 has "125" and 2, so it is
    // split after "12".
    if (digits.size() <= intDigits) {
        out += digits;
        out.append(intDigits - digits.size(), '0');
    } else {
        out += digits.substr(0, intDigits);
        out += '.';
        out += digits.substr(intDigits);
    }
    return out;
}
