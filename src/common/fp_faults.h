// Floating-point faults: invalid operation, division by zero and overflow.
//
// Hardware traps stay off. The engine clears the IEEE status flags before a
// piece of work and tests them afterwards; a flag that is set ends the run
// with a message naming the fault. Underflow and inexact results are ignored.
#pragma once

#include <cfenv>
#include <string>

inline constexpr int faultMask = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

inline void clearFaults() { std::feclearexcept(faultMask); }
inline int raisedFaults() { return std::fetestexcept(faultMask); }

// "invalid operation", "division by zero", "overflow" (joined by " and ").
std::string describeFaults(int flags);
