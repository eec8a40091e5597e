// Floating-point faults: invalid operation, division by zero and overflow.
//
// Hardware traps stay off. The engine clears the IEEE status flags before a
// piece of work and tests them afterwards; a flag that is set ends the run
// with a message naming the fault. Underflow and inexact results are ignored.
#pragma once

#include <cfenv>
#include <string>

inline constexpr int faultMask = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

#if defined(__x86_64__) && defined(__SSE2__)
// The engine's arithmetic and the math library run on SSE, whose status flags
// live in MXCSR (with the same bit values as the FE_* constants). Reading and
// writing MXCSR directly costs a few cycles, against a hundred or more for
// feclearexcept, which also saves and reloads the whole x87 environment.
#include <immintrin.h>
static_assert(FE_INVALID == 0x01 && FE_DIVBYZERO == 0x04 && FE_OVERFLOW == 0x08);
inline void clearFaults() { _mm_setcsr(_mm_getcsr() & ~static_cast<unsigned>(faultMask)); }
inline int raisedFaults() { return static_cast<int>(_mm_getcsr()) & faultMask; }
#else
inline void clearFaults() { std::feclearexcept(faultMask); }
inline int raisedFaults() { return std::fetestexcept(faultMask); }
#endif

// "invalid operation", "division by zero", "overflow" (joined by " and ").
std::string describeFaults(int flags);
