/*
 * Builds the text by testing the three flags in fixed order; a mask with none gives an empty
 * string.
 */
#include "common/fp_faults.h"

std::string describeFaults(int flags) {
    std::string out;
    auto add = [&out](const char* what) {
        if (!out.empty()) out += " and ";
        out += what;
    };
    if (flags & FE_INVALID) add("invalid operation");
    if (flags & FE_DIVBYZERO) add("division by zero");
    if (flags & FE_OVERFLOW) add("overflow");
    return out;
}
