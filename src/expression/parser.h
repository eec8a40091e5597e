// Internal link between the generated parser and the expression object.
#pragma once

#include <string>

// The message of the last parseTokens() on this thread: empty when it
// accepted its input, else "syntax error" or "parser stack overflow".
const std::string& lastParseMessage();
