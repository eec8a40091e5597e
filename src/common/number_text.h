// How numbers typed by the user are read and how numbers are shown back.
#pragma once

#include <string>
#include <string_view>

// Reads the longest prefix of `text` that forms a decimal floating-point
// number (leading white space skipped; sign, digits, decimal point, exponent)
// and ignores the rest; a text without such a prefix gives 0. The decimal
// point is always ".", whatever the user's locale. A magnitude too large for a
// double gives +-infinity, which callers refuse.
double readNumber(std::string_view text);

// True when the number-reading rule reads the whole of `text` (white space
// around it aside): ".5", "-1e3" and " 2 " are whole number texts; "",
// "abc", "2,5", "1x", "nan", "inf" and "0x1p3" are not. `value` receives what
// readNumber gives (possibly +-infinity).
bool readWholeNumber(std::string_view text, double& value);

// General form: at most 15 significant digits, no trailing zeros, exponent
// form ("1E-6", "2.5E20") only below 1e-5 or from 1e15 on.
std::string showNumber(double value);
