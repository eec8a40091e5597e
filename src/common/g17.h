// Writes a double the way printf's "%.17g" does in the C locale, quickly: 17
// significant digits of its exact value, rounded to nearest (ties to even),
// trailing zeros dropped, exponent form below 1e-4 and from 1e17 on.
#pragma once

// Writes v at `out` (at most 25 characters, no terminating zero) and returns
// the end of the text. `out` must have room for 32 bytes: the text is copied
// out in one piece of that size, and what follows the text carries no meaning.
char* writeG17(char* out, double v);
