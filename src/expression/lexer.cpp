#include "expression/lexer.h"

#include <cfenv>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <new>
#include <system_error>

namespace {

thread_local std::string input;
thread_local std::size_t position = 0;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

struct FunctionName {
    const char* lower;
    const char* capitalised;
    const char* upper;
    char kind;
};

constexpr FunctionName functionNames[] = {
    {"sin", "Sin", "SIN", 'S'},     {"cos", "Cos", "COS", 'C'},       {"cosh", "Cosh", "COSH", 'h'},
    {"sinh", "Sinh", "SINH", 'i'},  {"tan", "Tan", "TAN", 'T'},       {"atan", "Atan", "ATAN", 'A'},
    {"exp", "Exp", "EXP", 'E'},     {"ln", "Ln", "LN", 'L'},          {"sqrt", "Sqrt", "SQRT", 'R'},
    {"sqr", "Sqr", "SQR", '2'},
};

// The kind code of a function name spelt in one of its three accepted ways,
// or 0. A word made of letters and digits is a function name only when it is
// one of these spellings exactly, so a longer word is always a variable.
char functionKind(const char* word, std::size_t length) {
    for (const FunctionName& f : functionNames) {
        if (std::strlen(f.lower) != length) continue;
        if (std::memcmp(word, f.lower, length) == 0 || std::memcmp(word, f.capitalised, length) == 0 ||
            std::memcmp(word, f.upper, length) == 0)
            return f.kind;
    }
    return 0;
}

// Length of the longest well-formed number at s (s[0] is a digit):
// digits [ ',' digits ] [ ('e'|'E') [sign] digits ].
std::size_t numberLength(const char* s, std::size_t available) {
    std::size_t n = 0;
    while (n < available && isDigit(s[n])) ++n;
    if (n + 1 < available && s[n] == ',' && isDigit(s[n + 1])) {
        n += 2;
        while (n < available && isDigit(s[n])) ++n;
    }
    if (n < available && (s[n] == 'e' || s[n] == 'E')) {
        std::size_t m = n + 1;
        if (m < available && (s[m] == '+' || s[m] == '-')) ++m;
        if (m < available && isDigit(s[m])) {
            n = m;
            while (n < available && isDigit(s[n])) ++n;
        }
    }
    return n;
}

locale_t classicLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

}  // namespace

double numberFromToken(const char* first, const char* last) {
    std::string text(first, last);
    for (char& c : text)
        if (c == ',') c = '.';
    double value = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone out of range; strtod gives the
        // infinity (or the underflowed value) that the text rounds to.
        value = strtod_l(text.c_str(), nullptr, classicLocale());
    }
    return value;
}

bool numberTokenIsInexact(const char* first, const char* last) {
    std::string text(first, last);
    for (char& c : text)
        if (c == ',') c = '.';
    // The text read rounding down and rounding up: the same double only when
    // that double is the number itself.
    const int saved = std::fegetround();
    std::fesetround(FE_DOWNWARD);
    const double down = strtod_l(text.c_str(), nullptr, classicLocale());
    std::fesetround(FE_UPWARD);
    const double up = strtod_l(text.c_str(), nullptr, classicLocale());
    std::fesetround(saved);
    return down != up;
}

void setInput(const std::string& text) {
    // Running out of memory here throws std::bad_alloc, which the caller
    // reports: it must not end a program that only prepares a test.
    position = 0;
    input.clear();
    input.assign(text.c_str());
}

int nextToken(Node& value) {
    const char* s = input.data();
    const std::size_t size = input.size();
    while (position < size) {
        const char c = s[position];
        if (isDigit(c)) {
            const std::size_t n = numberLength(s + position, size - position);
            value.value = numberFromToken(s + position, s + position + n);
            value.inexact = numberTokenIsInexact(s + position, s + position + n);
            position += n;
            return lexNumber;
        }
        if (isLetter(c)) {
            std::size_t n = 1;
            while (position + n < size && (isLetter(s[position + n]) || isDigit(s[position + n]))) ++n;
            const char kind = functionKind(s + position, n);
            if (kind != 0) {
                value.kind = kind;
            } else {
                const std::size_t kept = n < sizeof value.name - 1 ? n : sizeof value.name - 1;
                std::memset(value.name, 0, sizeof value.name);
                std::memcpy(value.name, s + position, kept);
            }
            position += n;
            return kind != 0 ? lexFunction : lexVariable;
        }
        switch (c) {
        case '+': case '-': case '*': case '/': case '^': case '(': case ')': case ';':
            ++position;
            return c;
        default:
            // Not part of any token: skipped (a test refuses such formulas
            // beforehand, see scanFormula).
            ++position;
        }
    }
    return lexEnd;
}

FormulaScan scanFormula(std::string_view text) {
    FormulaScan scan;
    const char* s = text.data();
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const char c = s[i];
        if (isDigit(c)) {
            i += numberLength(s + i, size - i);
            ++scan.nodeTokens;
        } else if (isLetter(c)) {
            while (i < size && (isLetter(s[i]) || isDigit(s[i]))) ++i;
            ++scan.nodeTokens;
        } else if (c == '+' || c == '-' || c == '*' || c == '/' || c == '^') {
            ++i;
            ++scan.nodeTokens;
        } else if (c == '(' || c == ')' || c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
        } else {
            if (scan.skippedAt == FormulaScan::none) scan.skippedAt = i;
            ++i;
        }
    }
    return scan;
}
