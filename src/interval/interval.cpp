/*
 * Turns an interval into text, testing for empty before reading any bound.
 */
#include "interval/interval.h"

#include <sstream>

std::string toString(const interval& X) {
    if (X.empty) return "EmptyInterval";
    std::ostringstream out;
    out.imbue(std::locale::classic());
    // Seventeen significant digits tell unequal doubles apart.
    out.precision(17);
    if (X.proper)
        out << "[" << X.lower() << ", " << X.upper() << "] ";
    else
        out << "[" << X.lower() << "] ";
    return out.str();
}
