// Helpers shared by the expression engine tests.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "expression/expression.h"

// A node list written compactly, one entry per node: "r(1)", "V y", "*(0,1)",
// "N(3)". Constants use %g.
inline std::vector<std::string> describe(const std::vector<Node>& nodes) {
    std::vector<std::string> out;
    for (const Node& n : nodes) {
        char buffer[80];
        if (n.kind == 'r')
            std::snprintf(buffer, sizeof buffer, "r(%g)", n.value);
        else if (n.kind == 'V')
            std::snprintf(buffer, sizeof buffer, "V %s", n.name);
        else if (n.right >= 0)
            std::snprintf(buffer, sizeof buffer, "%c(%d,%d)", n.kind, n.left, n.right);
        else
            std::snprintf(buffer, sizeof buffer, "%c(%d)", n.kind, n.left);
        out.push_back(buffer);
    }
    return out;
}

// The invariants every node list the engine builds must keep: index equals
// position, third is -1, operands lie below their user, leaves have no
// operands and unary nodes no right operand.
inline ::testing::AssertionResult wellFormed(const std::vector<Node>& nodes) {
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        const Node& n = nodes[k];
        const int i = static_cast<int>(k);
        if (n.index != i) return ::testing::AssertionFailure() << "node " << k << " has index " << n.index;
        if (n.third != -1) return ::testing::AssertionFailure() << "node " << k << " has third " << n.third;
        if (n.left >= i || n.right >= i)
            return ::testing::AssertionFailure() << "node " << k << " refers upwards";
        if ((n.kind == 'r' || n.kind == 'V') && (n.left != -1 || n.right != -1))
            return ::testing::AssertionFailure() << "leaf " << k << " has operands";
        if (isUnaryKind(n.kind) && (n.left < 0 || n.right != -1))
            return ::testing::AssertionFailure() << "unary node " << k << " is malformed";
        if (isBinaryKind(n.kind) && (n.left < 0 || n.right < 0))
            return ::testing::AssertionFailure() << "binary node " << k << " lacks an operand";
    }
    return ::testing::AssertionSuccess();
}

// Sends the engine's output (echoed characters, "ERREUR" lines) to a
// temporary file for the lifetime of the object.
class EngineOutputCapture {
public:
    EngineOutputCapture() : file_(std::tmpfile()) { setEngineOutput(file_); }
    ~EngineOutputCapture() {
        setEngineOutput(nullptr);
        std::fclose(file_);
    }
    EngineOutputCapture(const EngineOutputCapture&) = delete;
    EngineOutputCapture& operator=(const EngineOutputCapture&) = delete;

    std::string text() const {
        std::fflush(file_);
        std::rewind(file_);
        std::string out;
        char buffer[4096];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file_)) > 0) out.append(buffer, got);
        return out;
    }

private:
    std::FILE* file_;
};

// Parses with the engine output captured.
struct CapturedParse {
    expression e;
    std::string output;
};
inline CapturedParse parseCaptured(const std::string& formula) {
    EngineOutputCapture capture;
    expression e(formula);
    return {e, capture.text()};
}

// Bit-for-bit equality of two intervals: both bounds (NaNs and signed zeros
// included) and both flags.
inline ::testing::AssertionResult sameBits(const interval& a, const interval& b) {
    if (std::memcmp(&a.inf, &b.inf, sizeof a.inf) == 0 && std::memcmp(&a.sup, &b.sup, sizeof a.sup) == 0 &&
        a.proper == b.proper && a.empty == b.empty)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "{" << a.inf << ", " << a.sup << ", proper " << a.proper << ", empty "
                                         << a.empty << "} vs {" << b.inf << ", " << b.sup << ", proper "
                                         << b.proper << ", empty " << b.empty << "}";
}

inline ::testing::AssertionResult sameBits(double a, double b) {
    if (std::memcmp(&a, &b, sizeof a) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a << " vs " << b;
}
