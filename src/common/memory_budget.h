// How much working memory a test may hold, and memory sizes as text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The budget a test takes unless told otherwise: a quarter of the machine's
// memory (its physical memory, or the limit of its memory control group when
// that is lower), and at most half of the address space still free under an
// address-space limit (ulimit -v), less 64 MiB, so that the rest of the
// process keeps room. At least 16 MiB.
std::size_t defaultMemoryBudget();

// Reads a size such as "2G", "512M", "1.5GiB", "800m" or "100000000": a
// number, then optionally K, M, G or T (powers of 1024, either case), then
// optionally "B" or "iB". A bare number counts bytes. False (and `bytes`
// untouched) for anything else, for 0 and for sizes past 2^63.
bool parseMemorySize(std::string_view text, std::size_t& bytes);

// A size for messages, to three significant digits: "512 KiB", "1.50 GiB",
// "37.2 MiB".
std::string memoryText(std::size_t bytes);
