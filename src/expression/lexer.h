// The formula lexer: cuts a formula text into the tokens the parser reads.
//
// Its state (a private copy of the input and the read position) belongs to the
// calling thread, so parses on different threads never meet.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "expression/node.h"

// Token codes returned by nextToken(). The single-character tokens
// + - * / ^ ( ) ; are returned as their own character code; end of input is 0.
enum LexToken : int {
    lexEnd = 0,
    lexNumber = 256,    // value.value holds the number
    lexFunction = 257,  // value.kind holds the node kind of the function
    lexVariable = 258,  // value.name holds the name (cut to 19 characters)
};

// Replaces the input with a copy of `text` up to its first zero character and
// starts reading at its beginning.
void setInput(const std::string& text);

// Returns the next token and fills the field of `value` that the token
// carries. Characters that start no token are skipped silently. At the end it
// keeps returning lexEnd. Running out of memory in setInput throws
// std::bad_alloc.
int nextToken(Node& value);

// The number a NUMBER token denotes: the text with ',' read as the decimal
// point, rounded to the nearest double whatever the process locale is.
// Magnitudes beyond the double range give infinity, tiny ones 0 or a
// subnormal.
double numberFromToken(const char* first, const char* last);
// Whether no double equals the number a number token writes (so that the
// token's double is only the nearest one to it).
bool numberTokenIsInexact(const char* first, const char* last);

// What a formula text holds, found without parsing it.
struct FormulaScan {
    static constexpr std::size_t none = static_cast<std::size_t>(-1);
    // Byte offset of the first character that starts no token and is not a
    // blank (space, tab, line break); none when there is none. A zero
    // character counts as such a character.
    std::size_t skippedAt = none;
    // Tokens that each make at most one node of the tree (numbers, names,
    // functions, operators): a bound on the number of nodes a parse builds.
    std::size_t nodeTokens = 0;
};
FormulaScan scanFormula(std::string_view text);
