// One node of an expression tree. Trees are kept flat in a std::vector<Node>
// in post-order: every operand comes before the node that uses it, and the
// root is the last node.
#pragma once

#include <cstdint>
#include <cstring>

struct Node {
    char kind = 0;        // '+', '-', '*', '/', 'P', 'N', 'C', 'S', 'h', 'i', 'T', 'A', 'E', 'L', 'R', '2', 'r', 'V'
    char name[20] = {};   // variable name ('V' only), at most 19 characters
    std::int32_t index = 0;   // position when appended
    std::int32_t left = -1;   // first (or only) operand
    std::int32_t right = -1;  // second operand of a binary node
    std::int32_t third = -1;  // unused link, always -1
    double value = 0.0;   // the constant ('r' only)
    // 'r' only: the constant was read from a decimal text that no double
    // equals, so `value` is the nearest double to it, not the number itself.
    bool inexact = false;

    bool nameIs(const char* s) const { return std::strcmp(name, s) == 0; }
};

inline bool isUnaryKind(char k) {
    return k == 'N' || k == 'C' || k == 'S' || k == 'h' || k == 'i' || k == 'T' || k == 'A' || k == 'E' ||
           k == 'L' || k == 'R' || k == '2';
}
inline bool isBinaryKind(char k) { return k == '+' || k == '-' || k == '*' || k == '/' || k == 'P'; }
